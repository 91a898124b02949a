#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/sync_state.h"
#include "tests/sync/sync_rig.h"

namespace
{

using namespace roamer;
using fakes::FakeSyncManager;
using fakes::FakeSyncSet;
using sync_test::SyncRig;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(SyncSets, LooksForASetWithoutMakingOne)
{
    SyncRig rig;
    EXPECT_EQ(rig.sets.getSyncSet(false), nullptr);
    EXPECT_TRUE(rig.engine.created.empty());

    auto& set = rig.addSet();
    EXPECT_EQ(rig.sets.getSyncSet(false), rig.engine.set);
    EXPECT_THAT(set.calls, ElementsAre("setIsAutomaticallySyncing"));
    EXPECT_FALSE(set.automatic);
    EXPECT_TRUE(rig.log.has(2, "Pavo.getSyncSet: phdSyncSet.isAutomaticallySyncing = FALSE;"));
}

TEST(SyncSets, MakesAndAnnouncesAMissingSet)
{
    SyncRig rig;
    const auto set = rig.sets.getSyncSet(true);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(rig.engine.created.size(), 1U);
    EXPECT_EQ(rig.engine.created[0].name, "Roamer_Mirror");
    EXPECT_EQ(rig.engine.created[0].url, "file:///srv/homes");
    EXPECT_EQ(rig.engine.created[0].path, "jo");
    EXPECT_THAT(rig.notifications.posted, ElementsAre("com.kestrel.pavo._pavoMirrorPairChanged"));
    EXPECT_THAT(rig.engine.set->calls, ElementsAre("setIsAutomaticallySyncing", "setRemoteHomePath"));
    EXPECT_EQ(rig.engine.set->remoteHomePath, std::nullopt);
    EXPECT_TRUE(rig.log.has(2, "Pavo.getSyncSet: phdSyncSet.remoteHomePath = nil;"));
}

TEST(SyncSets, GivesAFoundSetThePresentHome)
{
    SyncRig rig;
    auto& set = rig.addSet();
    rig.setAccount("smb://jo:secret@files/homes", "people/jo");
    EXPECT_EQ(rig.sets.getSyncSet(true), rig.engine.set);
    EXPECT_EQ(set.remoteHomeXMLSpec, "smb://jo:secret@files/homes");
    EXPECT_EQ(set.mountSuffixPath, "people/jo");
    EXPECT_EQ(set.remoteHomePath, std::nullopt);
    EXPECT_THAT(rig.notifications.posted, IsEmpty());
    EXPECT_TRUE(rig.log.has(2, "Pavo.getSyncSet: phdSyncSet.remoteHomeXMLSpec = \"smb://files/homes\";"));
    EXPECT_TRUE(rig.log.has(2, "Pavo.getSyncSet: phdSyncSet.mountSuffixPath = \"people/jo\";"));
    EXPECT_EQ(rig.log.countContaining("secret"), 0);
}

TEST(SyncSets, AsksForNoPathWithoutAShare)
{
    SyncRig rig;
    rig.setAccount(std::nullopt, "/srv/homes/jo");
    ASSERT_NE(rig.sets.getSyncSet(true), nullptr);
    EXPECT_EQ(rig.engine.created[0].url, std::nullopt);
    EXPECT_EQ(rig.engine.created[0].path, std::nullopt);
}

TEST(SyncSets, SaysWhyThereIsNoSet)
{
    SyncRig raising;
    raising.engine.creation = FakeSyncManager::Creation::Raises;
    EXPECT_EQ(raising.sets.getSyncSet(true), nullptr);
    EXPECT_EQ(raising.log.countContaining("name=\"EngineFailure\", reason=\"no set today\""), 1);
    EXPECT_THAT(raising.log.system, IsEmpty());
    EXPECT_THAT(raising.notifications.posted, IsEmpty());

    SyncRig silent;
    silent.engine.creation = FakeSyncManager::Creation::AnswersNull;
    EXPECT_EQ(silent.sets.getSyncSet(true), nullptr);
    ASSERT_EQ(silent.log.system.size(), 1U);
    for (const auto* part : {"Roamer_Mirror", "file:///srv/homes", "\"jo\""}) {
        EXPECT_THAT(silent.log.system[0], testing::HasSubstr(part));
    }
    EXPECT_TRUE(silent.log.has(0, silent.log.system[0]));
    EXPECT_THAT(silent.notifications.posted, IsEmpty());
}

TEST(SyncSets, ASetThatRefusesASettingIsNoSet)
{
    for (const auto* setter :
         {"setIsAutomaticallySyncing", "setRemoteHomeXMLSpec", "setMountSuffixPath", "setRemoteHomePath"}) {
        SCOPED_TRACE(setter);
        SyncRig rig;
        rig.addSet().failing.insert(setter);
        EXPECT_EQ(rig.sets.getSyncSet(true), nullptr);
        EXPECT_TRUE(rig.log.has(1, "Pavo.getSyncSet caught exception: name=\"EngineFailure\", reason=\"" +
                                       std::string(setter) + " was refused\""));
    }
}

TEST(SyncSets, OnlyABusySetIsActive)
{
    SyncRig rig;
    EXPECT_EQ(rig.sets.activePHDSyncSet(), nullptr);
    auto& set = rig.addSet();
    EXPECT_EQ(rig.sets.activePHDSyncSet(), nullptr);
    set.present = FakeSyncSet::status(SyncSetStateUpdating);
    EXPECT_EQ(rig.sets.activePHDSyncSet(), rig.engine.set);
    EXPECT_THAT(set.calls, IsEmpty());
}

TEST(SyncSets, ForgetsUntilNoneIsLeftButNotForEver)
{
    SyncRig rig;
    auto& set = rig.addSet();
    const auto keep = rig.engine.set;
    set.onForget = [&](FakeSyncSet& forgotten) {
        if (forgotten.count("forget") == 2) rig.engine.set.reset();
    };
    rig.sets.forgetPHDSyncSets();
    EXPECT_EQ(rig.engine.set, nullptr);
    EXPECT_EQ(rig.log.countContaining("Pavo.forgetPHDSyncSets: removing phdSyncSet"), 2);

    SyncRig stubborn;
    stubborn.addSet().failing.insert("forget");
    stubborn.sets.forgetPHDSyncSets();
    EXPECT_NE(stubborn.engine.set, nullptr);
    EXPECT_EQ(stubborn.log.countContaining("the engine still has a phdSyncSet"), 1);
}

} // namespace
