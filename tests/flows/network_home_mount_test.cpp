#include <gmock/gmock.h>

#include "tests/flows/flow_rig.h"

namespace
{

using namespace roamer;
using testing::ElementsAre;
using Shares = std::optional<std::vector<std::string>>;

constexpr const char* kURL = "smb://jo:secret@files/homes";
const Shares kHomes = std::vector<std::string>{"/Volumes/homes"};

/// One wait, with its result and out-value.
struct MountRig : flows_test::FlowRig {
    std::optional<std::string> mountPoint = "unset";
    std::int32_t status = 0;

    void wait(bool async, const std::optional<std::string>& url = kURL)
    {
        status = homeMount.waitForMount(url, async, kNowPeriodicSync, true, true, "jo", "geheim", mountPoint);
        look();
    }
};

TEST(NetworkHomeMount, TakesTheAnswer)
{
    const std::string longPath = "/Volumes/" + std::string(2000, 'x');
    struct Case {
        const char* name;
        std::int32_t answer;
        Shares shares;
        std::int32_t status;
        std::optional<std::string> mountPoint;
    } const cases[] = {
        {"mounted", 0, kHomes, 0, "/Volumes/homes"},
        {"mounted without a word where", 0, {}, 0, ""},
        {"a mount point that is too long", 0, Shares({longPath}), 0, longPath.substr(0, 1023)},
        {"an error that would read as in progress", 1, {}, 65, {}},
        {"shares beside an error do not count", 13, kHomes, 13, {}},
    };
    for (const auto& c : cases) {
        for (const bool async : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (async ? ", of the mount service" : ", of the session manager"));
            MountRig rig;
            rig.lobbyReplies(c.answer, c.shares ? c.shares->front() : std::optional<std::string>());
            rig.loop.at(0.25, [&] {
                EXPECT_EQ(gMountStatus, kMountInProgress);
                rig.mounts.answer(1, c.answer, c.shares);
            });
            rig.wait(async);
            EXPECT_EQ(rig.status, c.status);
            EXPECT_EQ(rig.mountPoint, c.mountPoint);
            EXPECT_EQ(gMountStatus, c.status);
            EXPECT_EQ(rig.windows.layoutsLoaded, 0) << "it was quick";
        }
    }
}

TEST(NetworkHomeMount, EndsAtOnceWhenNothingCanBeStarted)
{
    MountRig rig;
    rig.mounts.startError = 22;
    rig.wait(true);
    EXPECT_EQ(rig.status, 22);
    EXPECT_EQ(rig.mountPoint, std::nullopt);
    EXPECT_EQ(rig.seconds(), 0);
    rig.wait(true, std::nullopt);
    EXPECT_EQ(rig.status, 0) << "nothing to mount";
    EXPECT_EQ(rig.mountPoint, std::nullopt);
    EXPECT_EQ(rig.mounts.asked.size(), 1U);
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
        EXPECT_EQ(rig.seen.back(), "CANCELLING||SYNC_CANCELED");
        EXPECT_NEAR(rig.seconds(), 3.0 + 2.1, 0.25);
        // An answer that comes after all no longer counts.
        rig.mounts.answer(1, 0, kHomes);
        EXPECT_EQ(gMountStatus, -128);
    }
}

} // namespace
