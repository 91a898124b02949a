#include <gmock/gmock.h>

#include "tests/flows/flow_rig.h"

namespace
{

using namespace roamer;
using namespace std::chrono_literals;
using flows_test::FlowRig;
using sync_test::status;
using testing::IsEmpty;

TEST(RefreshPreferences, SetsBackgroundSyncsUpAnewOrSwitchesThemOff)
{
    FlowRig rig;
    EXPECT_EQ(rig.refresh.refreshPreferences(), 0);
    EXPECT_TRUE(rig.engine.set->automatic);
    EXPECT_EQ(*rig.engine.set->nextSyncTime - rig.loop.date(), 75s);
    EXPECT_EQ(rig.state.mServerBusyState, kPavoNotBusy);
    rig.prefer(kPeriodicSyncOn, false);
    EXPECT_EQ(rig.refresh.refreshPreferences(), 0);
    EXPECT_FALSE(rig.engine.set->automatic);
    EXPECT_EQ(rig.seconds(), 0);
}

TEST(RefreshPreferences, WaitsForARunningPassInSecondsUnlessItIsShown)
{
    for (const bool isShown : {false, true}) {
        FlowRig rig;
        auto& set = rig.addSet(status(SyncSetStateProcessing));
        if (isShown) rig.showWindow(kPeriodicSync);
        rig.loop.at(6.5, [&] {
            EXPECT_EQ(rig.state.mServerBusyState, kPavoRefreshPreferences);
            EXPECT_EQ(rig.refresh.refreshPreferences(), -1);
            EXPECT_THAT(set.calls, IsEmpty());
        });
        rig.loop.at(100.5, [&] { set.present = status(SyncSetStateIdle); });
        EXPECT_EQ(rig.refresh.refreshPreferences(), 0);
        EXPECT_EQ(rig.seconds(), isShown ? 0 : 101);
    }
}

TEST(RefreshPreferences, NeedsAnAccountAndASet)
{
    FlowRig rig;
    rig.engine.creation = fakes::FakeSyncManager::Creation::Raises;
    EXPECT_EQ(rig.refresh.refreshPreferences(), -1);
    rig.userRecord.reset();
    EXPECT_EQ(rig.refresh.refreshPreferences(), kRecordNotFound);
    rig.directory.records[{"axRecTypeStandard:Users", "jo"}] = {
        {"axAttrTypeStandard:OriginalHomeDirectory", Array{"<home_dir><url>smb://jo:secret@srv</url></home_dir>"}}};
    rig.directory.openError = {.code = -14002, .description = "no node"};
    EXPECT_EQ(rig.refresh.refreshPreferences(), -14002);
    rig.directory.openError = {};
    rig.directory.lookUpError = {.code = 13, .description = "Permission denied"};
    EXPECT_EQ(rig.refresh.refreshPreferences(), 13);
    EXPECT_FALSE(rig.userRecord);
    EXPECT_EQ(rig.engine.created.size(), 1U);
    rig.directory.lookUpError = {};
    EXPECT_EQ(rig.account.checkUserInfo(), 0) << "failures are not remembered";
    rig.directory.records.clear();
    EXPECT_EQ(rig.account.checkUserInfo(), 0) << "it is known";
    EXPECT_EQ(rig.log.countContaining("secret"), 0);
    EXPECT_EQ(rig.state.mServerBusyState, kPavoNotBusy);
}

} // namespace
