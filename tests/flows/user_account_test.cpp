#include <gtest/gtest.h>

#include "tests/flows/flow_rig.h"

namespace
{

using namespace roamer;

TEST(UserAccount, ReadsTheRecordOnceAndTriesAgainAfterFailures)
{
    struct Case {
        const char* name;
        platform::DirectoryError open, lookUp;
        const char* login;
        std::int32_t code;
        std::size_t reports;
    } const cases[] = {
        {"the node does not open", {20, "Not a directory"}, {}, "jo", 20, 1},
        {"the look-up fails", {}, {13, "Permission denied"}, "jo", 13, 1},
        {"a user without a record", {}, {}, "guest", -14136, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flows_test::FlowRig rig;
        rig.userRecord.reset();
        rig.directory.records[{"axRecTypeStandard:Users", "jo"}] = {
            {"axAttrTypeStandard:OriginalHomeDirectory", Array{"<home_dir><url>smb://jo:secret@srv</url></home_dir>"}}};
        rig.directory.openError = c.open;
        rig.directory.lookUpError = c.lookUp;
        rig.directory.login = c.login;
        EXPECT_EQ(rig.account.checkUserInfo(), c.code);
        EXPECT_FALSE(rig.userRecord);
        EXPECT_EQ(rig.log.system.size(), c.reports);
        rig.directory.openError = rig.directory.lookUpError = {};
        rig.directory.login = "jo";
        EXPECT_EQ(rig.account.checkUserInfo(), 0);
        rig.directory.records.clear();
        EXPECT_EQ(rig.account.checkUserInfo(), 0) << "it is known";
        EXPECT_EQ(rig.log.countContaining("secret"), 0);
    }
}

} // namespace
