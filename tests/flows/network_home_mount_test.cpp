#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "lists/sync_type.h"
#include "platform/failure.h"
#include "tests/flows/flow_rig.h"

namespace
{

using namespace roamer;
using flows_test::FlowRig;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using Shares = std::optional<std::vector<std::string>>;

constexpr const char* kURL = "nfs://files/homes";

/// One wait, with its result and out-value.
struct MountRig : FlowRig {
    std::optional<std::string> mountPoint = "unset";
    std::int32_t status = 0;

    void wait(bool async, const std::optional<std::string>& url = kURL, bool allowStop = true)
    {
        status = homeMount.waitForMount(url, async, kNowPeriodicSync, true, allowStop, "jo", "geheim", mountPoint);
        look();
    }
};

struct AsyncCase {
    const char* name;
    std::int32_t answer;
    Shares shares;
    std::int32_t status;
    std::optional<std::string> mountPoint;
};

TEST(NetworkHomeMount, TakesTheMountServicesAnswer)
{
    const std::string longPath = "/Volumes/" + std::string(2000, 'x');
    const AsyncCase cases[] = {
        {"mounted", 0, Shares({"/Volumes/homes", "/Volumes/other"}), 0, "/Volumes/homes"},
        {"mounted without a word where", 0, {}, 0, ""},
        {"mounted nowhere", 0, Shares({std::vector<std::string>{}}), 0, ""},
        {"a mount point that is too long", 0, Shares({longPath}), 0, longPath.substr(0, 1023)},
        {"an error", 13, {}, 13, {}},
        {"a negative error", -5000, {}, -5000, {}},
        {"an error that would read as in progress", 1, {}, 65, {}},
        {"shares beside an error do not count", 2, Shares({"/Volumes/homes"}), 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MountRig rig;
        rig.loop.at(1.0, [&] {
            EXPECT_EQ(gMountStatus, kMountInProgress);
            EXPECT_STREQ(gMountPoint.data(), "");
            rig.mounts.answer(1, c.answer, c.shares);
        });
        rig.wait(true);
        EXPECT_EQ(rig.status, c.status);
        EXPECT_EQ(rig.mountPoint, c.mountPoint);
        EXPECT_EQ(gMountStatus, c.status);
        EXPECT_EQ(std::string(gMountPoint.data()), c.mountPoint.value_or(""));
        EXPECT_EQ(rig.windows.layoutsLoaded, 0) << "it was quick";
        EXPECT_NEAR(rig.seconds(), 1.0, 0.11);
    }
}

TEST(NetworkHomeMount, GivesTheMountServiceNameAndPasswordAndNobodyElse)
{
    MountRig rig;
    rig.loop.at(0.5, [&] { rig.mounts.answer(1, 0, Shares({"/Volumes/homes"})); });
    rig.wait(true, "smb://jo:secret@files/homes");
    ASSERT_EQ(rig.mounts.asked.size(), 1U);
    EXPECT_EQ(rig.mounts.asked[0].url, "smb://jo:secret@files/homes");
    EXPECT_EQ(rig.mounts.asked[0].userName, "jo");
    EXPECT_EQ(rig.mounts.asked[0].password, "geheim");
    EXPECT_EQ(rig.mounts.asked[0].flags, 0x13248U);
    EXPECT_TRUE(rig.log.has(2, "Pavo.waitForMount:smb://files/homes async:1 syncType:kNowPeriodicSync userName:jo"));
    EXPECT_TRUE(rig.log.has(2, "Pavo.MountServerAsyncCallback() status = 0, mountedShares=\"(/Volumes/homes)\", "
                               "gMountStatus=0, gMountStatus=\"/Volumes/homes\""));

    rig.lobbyAnswersAt = 0;
    rig.wait(false, "smb://jo:secret@files/homes");
    EXPECT_EQ(rig.status, 0);
    EXPECT_EQ(rig.log.countContaining("secret"), 0);
    EXPECT_EQ(rig.log.countContaining("geheim"), 0);
}

TEST(NetworkHomeMount, EndsAtOnceWhenNothingCanBeStarted)
{
    MountRig service;
    service.mounts.startError = 22;
    service.wait(true);
    EXPECT_EQ(service.status, 22);
    EXPECT_EQ(service.mountPoint, std::nullopt);
    EXPECT_EQ(gMountStatus, 22);
    EXPECT_EQ(service.log.countContaining(" = 22"), 2);

    MountRig noThread;
    noThread.threads.hasThreads = false;
    noThread.wait(false);
    EXPECT_EQ(noThread.status, 65);
    EXPECT_EQ(noThread.seconds(), 0);
}

struct LobbyCase {
    const char* name;
    int error;
    std::optional<std::string> mountAt;
    std::int32_t status;
    std::optional<std::string> mountPoint;
};

TEST(NetworkHomeMount, TakesTheSessionManagersAnswer)
{
    const LobbyCase cases[] = {
        {"mounted", 0, "/Volumes/homes", 0, "/Volumes/homes"},
        {"too long", 0, "/" + std::string(3000, 'x'), 0, "/" + std::string(1022, 'x')},
        {"an error", 13, "/Volumes/homes", 13, {}},
        {"an error that would read as in progress", 1, {}, 65, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MountRig rig;
        rig.lobbyReplies(c.error, c.mountAt);
        rig.wait(false);
        EXPECT_EQ(rig.status, c.status);
        EXPECT_EQ(rig.mountPoint, c.mountPoint);
        EXPECT_THAT(rig.mounts.asked, IsEmpty());
        const auto line =
            "Pavo.doLbNotifyMountServerWithCurrentAuthenticationInThread: status = " + std::to_string(c.error) +
            ", gMountStatus=" + std::to_string(c.status) + ", gMountPoint=\"" + c.mountPoint.value_or("") + "\"";
        EXPECT_TRUE(rig.log.has(2, line)) << line;
    }
    MountRig nobody;
    nobody.port.answer = nullptr;
    nobody.wait(false);
    EXPECT_EQ(nobody.status, kLobbyNoReply);
}

TEST(NetworkHomeMount, ShowsAMountThatTakesItsTime)
{
    MountRig rig;
    rig.lobbyAnswersAt = 5.0;
    rig.loop.at(1.95, [&] { EXPECT_EQ(rig.windows.layoutsLoaded, 0); });
    rig.loop.at(2.25, [&] {
        EXPECT_EQ(rig.windows.layoutsLoaded, 1);
        EXPECT_EQ(rig.windows.shown->bottom, "mounting");
        EXPECT_EQ(rig.windows.shown->middle, "");
        EXPECT_EQ(rig.windows.shown->cancelButton.title, "Cancel");
        EXPECT_TRUE(rig.windows.shown->bar.animated);
    });
    rig.wait(false);
    EXPECT_EQ(rig.status, 0);
    EXPECT_NEAR(rig.seconds(), 5.0, 0.15);
}

TEST(NetworkHomeMount, StopEndsAnAsynchronousMount)
{
    for (const std::int32_t cancelError : {0, 3}) {
        SCOPED_TRACE(cancelError);
        MountRig rig;
        rig.mounts.cancelError = cancelError;
        rig.loop.at(3.0, [&] { rig.pressStop(); });
        rig.wait(true);
        EXPECT_EQ(rig.status, -128);
        EXPECT_EQ(rig.mountPoint, std::nullopt);
        EXPECT_THAT(rig.mounts.cancelled, ElementsAre(1));
        EXPECT_EQ(rig.seen.back(), "cancelling||cancelled");
        EXPECT_FALSE(rig.windows.shown->bar.animated);
        EXPECT_NEAR(rig.seconds(), 3.0 + 2.1, 0.25);
        EXPECT_EQ(rig.log.system.size(), cancelError == 0 ? 0U : 1U);
        // An answer that comes after all no longer counts.
        rig.mounts.answer(1, 0, Shares({"/Volumes/homes"}));
        EXPECT_EQ(gMountStatus, -128);
    }
}

TEST(NetworkHomeMount, AnAnswerBeforeTheCancelCounts)
{
    MountRig rig;
    rig.loop.at(3.0, [&] {
        rig.pressStop();
        rig.mounts.answer(1, 0, Shares({"/Volumes/homes"}));
    });
    rig.wait(true);
    EXPECT_EQ(rig.status, 0);
    EXPECT_EQ(rig.mountPoint, "/Volumes/homes");
    EXPECT_THAT(rig.mounts.cancelled, IsEmpty());
}

TEST(NetworkHomeMount, StopOnlyShowsWhileTheSessionManagerMounts)
{
    MountRig rig;
    rig.lobbyAnswersAt = 9.0;
    rig.loop.at(3.0, [&] { rig.pressStop(); });
    rig.wait(false);
    EXPECT_EQ(rig.status, 0);
    EXPECT_EQ(rig.mountPoint, rig.share);
    EXPECT_EQ(rig.seen.back(), "cancelling||cancelled");
    EXPECT_NEAR(rig.seconds(), 9.0, 0.15);
}

TEST(NetworkHomeMount, WithOptionThereIsTimeToStopBeforeItStarts)
{
    MountRig rig;
    rig.windows.optionKey = true;
    rig.loop.at(1.0, [&] {
        EXPECT_EQ(rig.windows.shown->bottom, "mounting");
        EXPECT_THAT(rig.mounts.asked, IsEmpty());
    });
    rig.loop.at(2.5, [&] { rig.mounts.answer(1, 0, Shares({"/Volumes/homes"})); });
    rig.wait(true);
    EXPECT_EQ(rig.status, 0);
    EXPECT_EQ(rig.mountPoint, "/Volumes/homes");

    MountRig stopping;
    stopping.windows.optionKey = true;
    stopping.loop.at(1.0, [&] { stopping.pressStop(); });
    stopping.wait(true);
    EXPECT_EQ(stopping.status, -128);
    EXPECT_THAT(stopping.seen, Contains("cancelling||cancelled"));
    EXPECT_THAT(stopping.mounts.cancelled, ElementsAre(1));
}

TEST(NetworkHomeMount, WithoutAURLThereIsNothingToMount)
{
    MountRig rig;
    rig.wait(true, std::nullopt);
    EXPECT_EQ(rig.status, 0);
    EXPECT_EQ(rig.mountPoint, std::nullopt);
    EXPECT_THAT(rig.mounts.asked, IsEmpty());
    EXPECT_EQ(rig.windows.layoutsLoaded, 1);
    EXPECT_NEAR(rig.seconds(), 2.1, 0.05);
}

TEST(NetworkHomeMount, AMountInsideTheWaitDoesNotDisturbIt)
{
    MountRig rig;
    rig.lobbyAnswersAt = 3.0;
    std::optional<std::string> inner;
    rig.loop.at(1.0, [&] {
        rig.loop.at(0.5, [&] { rig.mounts.answer(1, 0, Shares({"/Volumes/inner"})); });
        EXPECT_EQ(rig.homeMount.waitForMount(kURL, true, kLogoutPrefSync, true, true, "jo", "geheim", inner), 0);
    });
    rig.wait(false);
    EXPECT_EQ(inner, "/Volumes/inner");
    EXPECT_EQ(rig.status, 0);
    EXPECT_EQ(rig.mountPoint, rig.share);
    EXPECT_STREQ(gMountPoint.data(), "/Volumes/inner");
}

/// Threads as they are, joined when the test is over.
class RealThreads final : public platform::Threads
{
public:
    bool detach(std::function<void()> body) override
    {
        mThreads.emplace_back(std::move(body));
        return true;
    }

private:
    std::vector<std::jthread> mThreads;
};

TEST(NetworkHomeMount, AThreadHandsItsAnswerOver)
{
    MountRig rig;
    RealThreads threads;
    NetworkHomeMount mount(rig.state, rig.texts, rig.runner, rig.mounts, threads, rig.lobby, rig.windows, rig.loop);
    for (int round = 0; round < 20; ++round) {
        std::optional<std::string> mountPoint;
        EXPECT_EQ(mount.waitForMount(kURL, false, kNowPeriodicSync, true, true, "jo", {}, mountPoint), 0);
        EXPECT_EQ(mountPoint, rig.share);
    }
}

} // namespace
