#include <gmock/gmock.h>

#include "tests/sync/sync_rig.h"

namespace
{

using namespace roamer;
using fakes::FakeSyncManager;
using sync_test::status;
using sync_test::SyncRig;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(SyncSets, AMissingSetIsMadeAndGetsThePresentHomeLater)
{
    SyncRig rig;
    ASSERT_NE(rig.sets.getSyncSet(true), nullptr);
    EXPECT_THAT(rig.engine.created, ElementsAre(FakeSyncManager::Created{"Roamer_Mirror", "file:///srv/homes", "jo"}));
    EXPECT_THAT(rig.notifications.posted, ElementsAre("com.kestrel.pavo._pavoMirrorPairChanged"));
    const auto& set = *rig.engine.set;
    EXPECT_EQ(set.remoteHomePath, std::nullopt);
    rig.setAccount("<url>smb://jo:secret@files/homes</url><path>people/jo</path>");
    EXPECT_EQ(rig.sets.getSyncSet(true), rig.engine.set);
    EXPECT_EQ(set.remoteHomeXMLSpec, "smb://jo:secret@files/homes");
    EXPECT_EQ(set.mountSuffixPath, "people/jo");
    EXPECT_EQ(rig.notifications.posted.size(), 1U);
    EXPECT_EQ(rig.log.countContaining("secret"), 0);
}

TEST(SyncSets, ASetThatCannotBeMadeOrRefusesASettingIsNone)
{
    SyncRig rig;
    for (const auto how : {FakeSyncManager::Creation::Raises, FakeSyncManager::Creation::AnswersNull}) {
        rig.engine.creation = how;
        EXPECT_EQ(rig.sets.getSyncSet(true), nullptr);
    }
    EXPECT_THAT(rig.notifications.posted, IsEmpty());
    for (const auto* setter : {"setIsAutomaticallySyncing", "setRemoteHomeXMLSpec", "setRemoteHomePath"}) {
        rig.addSet().failing.insert(setter);
        EXPECT_EQ(rig.sets.getSyncSet(true), nullptr) << setter;
    }
}

} // namespace
