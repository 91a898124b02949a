#include "platform/linux/mount_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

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

class MountServiceTest : public testing::Test
{
protected:
    MountServiceTest() { fakes::TempRoot::writeFile(folder + "/file", "x"); }

    platform::MountService::Started start(const std::string& url)
    {
        return mounts->mountURLAsync(url, "jo", "secret", 0x13248, [this](auto status, const auto* shares) {
            completions.emplace_back(status, shares != nullptr ? shares->at(0) : "none");
        });
    }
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

    fakes::RecordingLog log;
    fakes::TempRoot root;
    fakes::FakeRunLoop loop;
    fakes::FakeMessagePort port;
    platform::ShareHolds holds;
    std::unique_ptr<platform::PropertyListCodec> codec = platform::makePropertyListCodec();
    std::unique_ptr<platform::MountService> mounts = platform::makeMountService(loop, holds);
    std::unique_ptr<platform::DiskService> disks = platform::makeDiskService(holds, port, *codec);
    const std::string folder = root.real("/my homes");
    std::vector<std::pair<std::int32_t, std::string>> completions;
};

TEST_F(MountServiceTest, FindsTheFolderOfAFileUrl)
{
    const struct {
        const char *name, *before, *behind; ///< Around the folder's parent.
        std::int32_t status;
    } cases[] = {
        {"escaped blank", "file://", "/my%20homes", 0},
        {"this computer by name, capital scheme", "FILE://localhost", "/my%20homes", 0},
        {"missing", "file://", "/none", ENOENT},
        {"no folder", "file://", "/my%20homes/file", ENOTDIR},
        {"another computer", "file://server", "/my%20homes", EHOSTUNREACH},
        {"a sign is no digit", "file://", "/my%+2", EINVAL},
        {"NUL cuts no path", "file://", "/my%20homes%00x", EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completions.clear();
        EXPECT_EQ(start(c.before + root.path().string() + c.behind).error, 0);
        EXPECT_TRUE(completions.empty()) << "never inside the call";
        loop.runForSeconds(0.1);
        EXPECT_THAT(completions, testing::ElementsAre(std::pair(c.status, c.status == 0 ? folder : "none")));
    }
}

TEST_F(MountServiceTest, OtherKindsAndCancelledRequestsAreSilentAndHoldNothing)
{
    EXPECT_EQ(start("smb://jo:secret@server/homes").error, EPROTONOSUPPORT);
    EXPECT_EQ(log.countContaining("\"smb\""), 1);
    EXPECT_EQ(log.countContaining("secret"), 0);
    const auto started = start("file://" + folder);
    EXPECT_EQ(mounts->cancel(started.request), 0);
    EXPECT_NE(mounts->cancel(started.request), 0);
    loop.runForSeconds(1);
    EXPECT_TRUE(completions.empty());
    EXPECT_FALSE(holds.isHeld(folder));
}

TEST_F(MountServiceTest, UnmountGivesUpHoldsAndTouchesNoForeignMount)
{
    start("file://" + folder + "/");
    start("file://" + folder);
    loop.runForSeconds(1);
    EXPECT_EQ(unmount(folder + "/"), "");
    EXPECT_TRUE(holds.isHeld(folder)) << "somebody else still holds it";
    EXPECT_EQ(unmount(folder), "");
    EXPECT_EQ(unmount(folder), "nothing is mounted there") << "that was one too many";

    platform::LobbyRequests manager(*codec);
    port.answer = [&](const auto& request) {
        return platform::MessagePort::Reply{0, manager.answer(request.messageId, request.body)};
    };
    std::int32_t status = -1;
    roamer::LobbyNotify(port, *codec).LbNotifyWithData("file://" + folder, std::nullopt, 0, status);
    EXPECT_EQ(unmount(folder), "") << "the session manager holds it";
    EXPECT_EQ(unmount(folder), "nothing is mounted there");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_THAT(unmount("/proc"), testing::HasSubstr("not mounted by this system"));
}

} // namespace
