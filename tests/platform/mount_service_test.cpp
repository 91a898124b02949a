#include "platform/linux/mount_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/linux/disk_service.h"
#include "platform/linux/lobby_requests.h"
#include "platform/linux/property_list_codec.h"
#include "tests/fakes/fake_message_port.h"
#include "tests/fakes/fake_run_loop.h"
#include "tests/fakes/recording_log.h"
#include "tests/fakes/temp_root.h"
#include "util/lobby_notify.h"

namespace
{

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class MountServiceTest : public testing::Test
{
protected:
    fakes::RecordingLog log;
    fakes::TempRoot root;
    fakes::FakeRunLoop loop;
    platform::ShareHolds holds;
    std::unique_ptr<platform::MountService> mounts = platform::makeMountService(loop, holds);
    std::string folder = (root.path() / "my homes").string();
    int completions = 0;
    std::int32_t status = -1;
    std::vector<std::string> shares;

    void SetUp() override
    {
        std::filesystem::create_directory(folder);
        std::ofstream(root.path() / "file") << "x";
    }

    platform::MountService::Started start(const std::string& url)
    {
        return mounts->mountURLAsync(url, "jo", "secret", 0x13248, [this](auto newStatus, const auto* newShares) {
            ++completions;
            status = newStatus;
            shares = newShares != nullptr ? *newShares : std::vector<std::string>{"none"};
        });
    }
};

struct UrlCase {
    const char* name;
    const char* url; ///< %R stands for the folder's parent.
    std::int32_t status;
};

TEST_F(MountServiceTest, FindsTheFolderOfAFileUrl)
{
    const UrlCase cases[] = {
        {"escaped blank", "file://%R/my%20homes", 0},
        {"a blank as it is, slashes at the end", "file://%R/my homes//", 0},
        {"this computer by name, capital scheme", "FILE://localhost%R/my%20homes", 0},
        {"missing", "file://%R/none", ENOENT},
        {"no folder", "file://%R/file", ENOTDIR},
        {"another computer", "file://server%R/my%20homes", EHOSTUNREACH},
        {"no path", "file://", EINVAL},
        {"half an escape", "file://%R/my%2", EINVAL},
        {"no hexadecimal digits", "file://%R/my%zz", EINVAL},
        {"a sign is no digit", "file://%R/my%+2", EINVAL},
        {"NUL cuts no path", "file://%R/my%20homes%00x", EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string url = c.url;
        if (const auto at = url.find("%R"); at != std::string::npos) url.replace(at, 2, root.path().string());
        completions = 0;
        EXPECT_EQ(start(url).error, 0);
        EXPECT_EQ(completions, 0) << "never inside the call";
        loop.runForSeconds(0.1);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(status, c.status);
        EXPECT_THAT(shares, ElementsAre(c.status == 0 ? folder : "none"));
    }
    EXPECT_THAT(log.lines, IsEmpty());
}

TEST_F(MountServiceTest, RefusesOtherKindsWithoutTellingTheUrl)
{
    const auto started = start("smb://jo:secret@server/homes");
    EXPECT_EQ(started.error, EPROTONOSUPPORT);
    loop.runForSeconds(1);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(log.countContaining("\"smb\""), 1);
    EXPECT_EQ(log.countContaining("secret"), 0);
}

TEST_F(MountServiceTest, ACancelledRequestIsSilentAndHoldsNothing)
{
    const auto started = start("file://" + folder);
    EXPECT_EQ(mounts->cancel(started.request), 0);
    EXPECT_NE(mounts->cancel(started.request), 0);
    loop.runForSeconds(1);
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(holds.isHeld(folder));
}

class DiskServiceTest : public MountServiceTest
{
protected:
    std::unique_ptr<platform::PropertyListCodec> codec = platform::makePropertyListCodec();
    fakes::FakeMessagePort port;
    std::unique_ptr<platform::DiskService> disks = platform::makeDiskService(holds, port, *codec);

    /// Asks for the unmount; "" or why nothing was found there.
    std::string unmount(const std::string& path)
    {
        const auto opened = disks->openSession();
        auto& session = *std::get<std::unique_ptr<platform::DiskService::Session>>(opened);
        const auto found = session.diskAtMountPoint(path);
        if (const auto* error = std::get_if<platform::DiskService::Error>(&found)) return error->text;
        session.requestForcedUnmount(std::get<platform::DiskService::Disk>(found));
        return {};
    }
};

TEST_F(DiskServiceTest, GivesUpItsOwnHoldAndUnmountsNothing)
{
    start("file://" + folder + "/");
    start("file://" + folder);
    loop.runForSeconds(1);
    EXPECT_EQ(unmount(folder + "/"), "");
    EXPECT_TRUE(holds.isHeld(folder)) << "somebody else still holds it";
    EXPECT_EQ(unmount(folder), "");
    EXPECT_FALSE(holds.isHeld(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(unmount(folder), "nothing is mounted there") << "that was one too many";
    EXPECT_THAT(log.lines, IsEmpty());
}

TEST_F(DiskServiceTest, GivesUpWhatTheSessionManagerHoldsForIt)
{
    platform::LobbyRequests manager(*codec);
    port.answer = [&](const auto& request) {
        return platform::MessagePort::Reply{0, manager.answer(request.messageId, request.body)};
    };
    roamer::LobbyNotify lobby(port, *codec);
    std::int32_t mountStatus = -1;
    ASSERT_EQ(lobby.LbNotifyWithData("file://" + folder, std::nullopt, 0, mountStatus), folder);
    EXPECT_EQ(unmount(folder), "");
    EXPECT_EQ(unmount(folder), "nothing is mounted there") << "the manager's hold is gone";
}

TEST_F(DiskServiceTest, LeavesForeignMountsAlone)
{
    EXPECT_THAT(unmount("/proc"), HasSubstr("not mounted by this system"));
}

} // namespace
