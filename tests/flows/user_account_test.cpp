#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "flows/user_account.h"
#include "platform/linux/property_list_codec.h"
#include "tests/fakes/fake_directory.h"
#include "tests/fakes/fake_identity_service.h"
#include "tests/fakes/recording_log.h"

namespace roamer
{

namespace
{

using testing::AllOf;
using testing::HasSubstr;

class UserAccountTest : public testing::Test
{
protected:
    fakes::RecordingLog log;
    fakes::FakeDirectory directory;
    fakes::FakeIdentityService identity;
    std::unique_ptr<platform::PropertyListCodec> codec = platform::makePropertyListCodec();
    DirectoryContext context{directory, identity, *codec};
    std::optional<AmruVEXRecord> user;
    UserAccount account{user, directory, context};

    void enrol(const std::string& location = "<home_dir><url>smb://srv/homes</url><path>jo</path></home_dir>")
    {
        directory.records[{"axRecTypeStandard:Users", "jo"}] = {
            {"axAttrTypeStandard:RealName", Array{"Jo Doe"}},
            {"axAttrTypeStandard:UniqueID", Array{"501"}},
            {"axAttrTypeStandard:NFSHomeDirectory", Array{"/home/jo"}},
            {"axAttrTypeStandard:OriginalHomeDirectory", Array{location}},
            {"axAttrTypeStandard:CopyTimestamp", Array{"2024-01-02T03:04:05Z"}},
            {"axAttrTypeStandard:KestrelMetaNodeLocation", Array{"/Local/Default"}},
            {"axAttrTypeNative:preserved_attributes", Array{"x"}},
        };
    }

    /// Every report went to all three places.
    void expectReported(const std::string& out)
    {
        ASSERT_EQ(log.system.size(), 1U);
        EXPECT_TRUE(log.has(0, log.system[0]));
        EXPECT_EQ(out, log.system[0] + "\n");
    }
};

TEST_F(UserAccountTest, ReadsTheRecordOnce)
{
    enrol();
    EXPECT_EQ(account.checkUserInfo(), 0);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->recordName(), "jo");
    EXPECT_EQ(directory.nodeTypes.front(), 0x2200U);
    EXPECT_THAT(directory.askedAttributes, testing::ElementsAre("axAttributesStandardAll"));
    const char* const description[] = {
        "Pavo.checkUserInfo: [mUserRecord longName]=\"Jo Doe\", [mUserRecord recordName]=\"jo\", "
        "[mUserRecord uid]=501,",
        "Pavo.checkUserInfo: [mUserRecord home]=\"/home/jo\", [mUserRecord originalHome]=\"(null)\", "
        "[mUserRecord originalHomeLoc]=\"<home_dir><url>smb://srv/homes</url><path>jo</path></home_dir>\"",
        "Pavo.checkUserInfo: [mUserRecord isMobileUserAccount]=1",
    };
    EXPECT_TRUE(log.has(2, "Pavo.checkUserInfo - acquiring user info"));
    for (const auto* line : description)
        EXPECT_TRUE(log.has(2, line)) << line;

    log.lines.clear();
    directory.records.clear();
    EXPECT_EQ(account.checkUserInfo(), 0);
    EXPECT_EQ(directory.lookedUp, 1);
    EXPECT_TRUE(log.has(2, "Pavo.checkUserInfo - user info already known"));
    EXPECT_FALSE(log.has(2, "Pavo.checkUserInfo - acquiring user info"));
    for (const auto* line : description)
        EXPECT_TRUE(log.has(2, line)) << line;
}

TEST_F(UserAccountTest, AUserWithoutARecordIsTriedAgain)
{
    directory.login = "guest";
    EXPECT_EQ(account.checkUserInfo(), -14136);
    EXPECT_FALSE(user);
    ASSERT_EQ(log.lines.size(), 2U) << "nothing describes a record that is not there";
    EXPECT_EQ(log.lines[1].level, 1);
    EXPECT_THAT(log.lines[1].text, AllOf(testing::StartsWith("Pavo.checkUserInfo:"), HasSubstr("guest"),
                                         HasSubstr("-14136"), HasSubstr("(Record Not Found)")));
    EXPECT_TRUE(log.system.empty());

    enrol();
    directory.login = "jo";
    EXPECT_EQ(account.checkUserInfo(), 0);
    EXPECT_TRUE(user);
}

TEST_F(UserAccountTest, DirectoryFailuresAreReported)
{
    enrol();
    struct Case {
        const char* name;
        platform::DirectoryError open, lookUp;
        std::int32_t code;
        const char* text;
    } const cases[] = {
        {"the node does not open", {20, "Not a directory"}, {}, 20, "Not a directory"},
        {"the look-up fails", {}, {13, "Permission denied"}, 13, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        directory.openError = c.open;
        directory.lookUpError = c.lookUp;
        log.system.clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(account.checkUserInfo(), c.code);
        expectReported(testing::internal::GetCapturedStdout());
        EXPECT_THAT(log.system.front(), AllOf(testing::StartsWith("Pavo.checkUserInfo:"), HasSubstr("\"jo\""),
                                              HasSubstr(std::to_string(c.code)), HasSubstr(c.text)));
        EXPECT_FALSE(user);
    }
}

TEST_F(UserAccountTest, NamesAndPasswordsInUrlsAreNotLogged)
{
    for (const auto* url : {"smb://jo:secret@srv/homes", "smb:%2F%2Fjo:secret%40srv/homes"}) {
        SCOPED_TRACE(url);
        enrol(std::string("<home_dir><url>") + url + "</url><path>jo</path></home_dir>");
        user.reset();
        EXPECT_EQ(account.checkUserInfo(), 0);
        EXPECT_EQ(log.countContaining("secret"), 0);
        EXPECT_EQ(log.countContaining("[mUserRecord originalHomeLoc]=\"smb://srv/homes\""), 1);
        log.lines.clear();
    }
}

} // namespace

} // namespace roamer
