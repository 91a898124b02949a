#include <gmock/gmock.h>

#include "tests/flows/login_rig.h"

namespace
{

using namespace roamer;
using flows_test::LoginRig;
using sync_test::status;
using testing::ElementsAre;

constexpr std::uint32_t kDefault = 0, kAlternate = 1, kOther = 2;

void syncNothing(LoginRig& rig)
{
    for (const auto* list : {kSyncedPrefFolders, kSyncedFolders})
        rig.prefer(list, Array{});
}
void mountFails(LoginRig& rig)
{
    rig.mountAnswer = 65;
    rig.lobbyReplies(65, {});
}
void stopTheMount(LoginRig& rig)
{
    rig.lobbyAnswersAt = 1000.0;
    rig.loop.at(3.0, [&rig] { rig.pressStop(); });
}
/// Another computer holds the home; the person's answers.
template <std::uint32_t... answers>
void inUse(LoginRig& rig)
{
    fakes::TempRoot::writeFile(rig.lockFile, "00:00:00:00:00:99");
    rig.answers = {answers...};
    rig.lockStays = rig.answers.size() == 1;
}
/// A computer that works in the network home changed it; the person's answer.
template <std::uint32_t answer>
void newer(LoginRig& rig)
{
    rig.domains.writePrefsInDomain({{kHomeChangeTime, Date(LoginRig::kLastSync + std::chrono::seconds(1))}},
                                   kRoamerDomain, rig.networkHome);
    rig.answers = {answer};
}
void newerWithoutWords(LoginRig& rig)
{
    newer<kDefault>(rig);
    rig.state.mLocalizedStringsDict.erase("PAVO_HOME_NET_HOME_TIME_NEWER_TITLE");
}
void neverSynced(LoginRig& rig)
{
    std::filesystem::remove(rig.networkHome + "/.Braid");
}
void neverSyncedButLocalWins(LoginRig& rig)
{
    neverSynced(rig);
    for (const auto* key : {kLoginPrefSyncConflictResolution, kLogoutPrefSyncConflictResolution})
        rig.prefer(key, kMobileHomeWinsWord);
    rig.answers = {kOther};
    rig.set.onForget = [&rig] { rig.engine.set.reset(); };
    rig.engine.creation = fakes::FakeSyncManager::Creation::Raises;
}
void noEngine(LoginRig& rig)
{
    rig.launcher.canLaunch = false;
}
void noSet(LoginRig& rig)
{
    rig.engine.set.reset();
    rig.engine.creation = fakes::FakeSyncManager::Creation::AnswersNull;
}
void refuseToStart(LoginRig& rig)
{
    rig.set.failing = {"startSync"};
}
void die(LoginRig& rig)
{
    rig.set.onStart = nullptr;
    rig.loop.at(12, [&rig] { rig.engine.agentRunning = false; });
}
void cancel(LoginRig& rig)
{
    rig.set.onStart = [&rig] { rig.loop.at(0.5, [&rig] { rig.pressStop(); }); };
    rig.set.onAbort = [&rig] { rig.set.report(status(SyncSetStateIdle)); };
}
const Dictionary kConflicts{{platform::kSyncSetUnresolvedConflictsCountKey, 2}};
void leaveConflicts(LoginRig& rig)
{
    rig.set.onStart = [&rig] { rig.passOf(2.0, kConflicts); };
}
/// The person settles the conflicts of the first pass in the engine's window.
void settleConflicts(LoginRig& rig)
{
    rig.set.onStart = [&rig] {
        const bool isFirst = rig.set.count("startSync") == 1;
        auto more = isFirst ? kConflicts : Dictionary{};
        more[platform::kSyncSetUIAppRunningKey] = isFirst;
        rig.passOf(2.0, more);
        if (isFirst) rig.set.script(rig.loop, {{30.0, status(SyncSetStateIdle)}});
    };
}
void firstWithoutMount(LoginRig& rig)
{
    rig.userRecord->setValue(rig.networkHome, "axAttrTypeStandard:OriginalNFSHomeDirectory");
    rig.prefer(kIsNewMobileAccount, true);
    rig.set.onStart = [&rig] {
        rig.passOf(2.0);
        EXPECT_EQ(rig.set.defaultSyncOptions.at(0).at(platform::kSyncOptionPeerSyncPassReadOnlyKey), "remote");
    };
}
void noBackgroundSyncs(LoginRig& rig)
{
    rig.prefer(kPeriodicSyncOn, false);
}
void missingWithoutBackgroundSyncs(LoginRig& rig)
{
    noBackgroundSyncs(rig);
    rig.mountOnAFile();
}

TEST(LoginLogout, GoesAsFarAsItGetsAndGivesEverythingBack)
{
    constexpr bool kLogin = true, kLogout = false;
    constexpr const char *kMissing = "HOME_NET_HOME_MISSING", *kInUse = "HOME_IN_USE";
    constexpr const char* kNewer = "HOME_NET_HOME_TIME_NEWER";
    struct Case {
        const char* name;
        bool atLogin;
        void (*arrange)(LoginRig&);
        int status;
        bool completed;
        const char* alerts;
        const char* done;
    } const cases[] = {
        {"all well", kLogin, [](LoginRig&) {}, 0, true, "", "mount unmount lock engine window pass periodic saved"},
        {"all well", kLogout, [](LoginRig&) {}, 0, true, "", "mount unmount lock window pass saved completed"},
        {"no record", kLogin, [](LoginRig& rig) { rig.userRecord.reset(); }, kRecordNotFound, false, "", ""},
        {"nothing to sync", kLogin, syncNothing, 0, true, "", "engine periodic"},
        {"nothing to sync", kLogout, syncNothing, 0, true, "", "completed"},
        {"no mount", kLogin, mountFails, 0, false, "", "mount engine periodic"},
        {"no mount", kLogout, mountFails, 65, false, "", "mount"},
        {"a stop during the mount", kLogin, stopTheMount, 0, false, "", "mount engine window periodic"},
        {"no home there", kLogin, [](LoginRig& rig) { rig.mountOnAFile(); }, 0, false, kMissing,
         "mount unmount engine periodic"},
        {"no home there, nor background syncs", kLogin, missingWithoutBackgroundSyncs, -61, false, kMissing,
         "mount unmount engine"},
        {"in use: later", kLogin, inUse<kDefault>, 0, false, kInUse, "mount unmount engine periodic"},
        {"in use: now, local home", kLogout, inUse<kAlternate, kOther>, 0, true, "HOME_IN_USEHOME_NET_HOME_TIME_NEWER",
         "mount unmount lock window pass saved completed"},
        {"newer: network home", kLogin, newer<kDefault>, 0, true, kNewer,
         "mount unmount lock engine window pass periodic saved"},
        {"newer: later", kLogin, newer<kAlternate>, 0, false, kNewer, "mount unmount engine periodic"},
        {"newer: the alert fails", kLogout, newerWithoutWords, 0, false, "", "mount unmount"},
        {"an unknown home would win", kLogin, neverSynced, 0, false, "", "mount unmount engine periodic"},
        {"an unknown home loses", kLogout, neverSyncedButLocalWins, 0, false, kNewer, "mount unmount"},
        {"no engine", kLogin, noEngine, -10, false, "", "mount unmount"},
        {"no set", kLogin, noSet, 0, false, "", "mount unmount engine"},
        {"the engine refuses", kLogin, refuseToStart, 0, false, "", "mount unmount engine window pass periodic"},
        {"the engine refuses", kLogout, refuseToStart, -1, false, "", "mount unmount window pass"},
        {"the engine dies", kLogout, die, kSyncAgentNotRunning, false, "", "mount unmount window pass"},
        {"cancelled", kLogin, cancel, 0, false, "", "mount unmount engine window pass periodic"},
        {"conflicts stay", kLogout, leaveConflicts, 0, true, "", "mount unmount window pass saved completed"},
        {"conflicts are settled", kLogout, settleConflicts, 0, true, "", "mount unmount window passes saved completed"},
        {"first, no mount", kLogin, firstWithoutMount, 0, true, "", "engine window pass periodic saved known"},
        {"no background syncs", kLogin, noBackgroundSyncs, 0, true, "", "mount unmount lock engine window pass saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.atLogin ? " at login" : " at logout"));
        LoginRig rig;
        c.arrange(rig);
        EXPECT_EQ(c.atLogin ? rig.login() : rig.logout(), c.status);
        EXPECT_EQ(rig.completed, c.completed);
        EXPECT_EQ(rig.done(), c.done);
        EXPECT_EQ(rig.alerted(), c.alerts);
        EXPECT_EQ(rig.state.mLoggingOut, !c.atLogin);
    }
}

TEST(LoginLogout, ProgramsTheEngineForEachKindOfSync)
{
    struct Case {
        const char* name;
        bool atLogin, first;
        void (*arrange)(LoginRig&);
        const char* overall;
        const char* favoured; ///< The peer that wins conflicts about preferences.
    } const cases[] = {
        {"login", true, false, [](LoginRig&) {}, "kLoginSync", "remote"},
        {"logout", false, false, [](LoginRig&) {}, "kLogoutSync", "local"},
        {"newer, local home", true, false, newer<kOther>, "kLoginSync", "local"},
        {"newer, network home", false, false, newer<kDefault>, "kLogoutSync", "remote"},
        {"first", true, true, [](LoginRig&) {}, "kLoginFirstTimeSync", "remote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoginRig rig;
        c.arrange(rig);
        PropertyList favoured;
        rig.set.onStart = [&] {
            rig.passOf(2.0);
            const auto& options = rig.set.defaultSyncOptions;
            ASSERT_EQ(options.size(), rig.set.local.inclusionSets.size());
            EXPECT_EQ(rig.set.local.inclusionSets, rig.set.remote.inclusionSets);
            EXPECT_EQ(rig.set.local.exclusionSets, rig.set.remote.exclusionSets);
            EXPECT_EQ(options.back().at(platform::kSyncOptionExclusionInclusionSetIndexKey),
                      PropertyList(static_cast<int>(options.size()) - 1));
            favoured = options.front().at(platform::kSyncOptionResolveConflictInFavorOfPeerKey);
            EXPECT_EQ(rig.set.remoteHomePath, rig.networkHome);
        };
        c.atLogin ? rig.login(c.first) : rig.logout(c.first);
        EXPECT_EQ(favoured, PropertyList(c.favoured));
        EXPECT_EQ(rig.log.countContaining(std::string("[self doSync:") + c.overall + "] == 0"), 1);
    }
}

TEST(LoginLogout, ThePasswordGoesToTheMountAlone)
{
    LoginRig rig;
    rig.setAccount("<url>smb://jo:secret@files/homes</url><path>jo</path>");
    rig.login();
    EXPECT_THAT(rig.mounts.asked,
                ElementsAre(fakes::FakeMountService::Asked{"smb://jo:secret@files/homes", "jo", "geheim", 0x13248U}));
    rig.syncNow.syncNow();
    EXPECT_EQ(rig.mounts.asked.size(), 1U) << "the session manager mounts for it";
    EXPECT_EQ(rig.log.countContaining("secret") + rig.log.countContaining("geheim"), 0);
}

/// When the process is told to end, whatever it waits for.
TEST(LoginLogout, AnEndInAnyWaitLeavesNothingBehind)
{
    for (const bool atLogin : {true, false}) {
        for (double when = 0.05; when < 20.0; when += 0.7) {
            SCOPED_TRACE((atLogin ? "login " : "logout ") + std::to_string(when));
            LoginRig rig;
            inUse<kAlternate, kOther>(rig);
            rig.set.onStart = nullptr; // a pass without an end
            rig.launcher.onTerminate = [](int) {};
            rig.lobbyAnswersAt = 8.0;
            rig.loop.at(when, [&] { rig.loop.endWaits(); });
            atLogin ? rig.login() : rig.logout();
            EXPECT_LT(rig.seconds(), when + 6.0);
            EXPECT_FALSE(rig.completed);
            EXPECT_EQ(rig.set.count("startSync"), rig.set.count("abortSync"));
            rig.launcher.running.clear(); // it hangs, which is all that is left
            rig.lockStays = true;         // the other computer's
            EXPECT_EQ(rig.done().find("saved"), std::string::npos);
            const bool mounted = rig.loop.elapsedSeconds() > 8.0 && !rig.disks.unmounted.empty();
            EXPECT_EQ(rig.disks.unmounted.size(), mounted ? 1U : 0U);
        }
    }
}

TEST(LoginLogout, ASecondLoginInsideTheFirstSharesTheEngineAndLeavesTheLock)
{
    LoginRig rig;
    rig.set.onStart = [&] { rig.passOf(20.0); };
    bool second = true;
    rig.loop.at(12.0, [&] {
        rig.answers = {kDefault};
        EXPECT_EQ(rig.flow.doPavoLoginChecks(false, &second), 0);
        EXPECT_TRUE(rig.launcher.terminated.empty());
        EXPECT_TRUE(std::filesystem::exists(rig.lockFile));
        EXPECT_EQ(rig.alerted(), "HOME_IN_USE");
    });
    EXPECT_EQ(rig.login(), 0);
    EXPECT_FALSE(second) << "put off, since the first one holds the home";
    EXPECT_EQ(rig.launcher.launched.size(), 1U);
    EXPECT_EQ(rig.disks.unmounted.size(), 2U);
    EXPECT_EQ(rig.done(), "engine window pass periodic") << "the second one took the window, so nobody saw the end";
}

TEST(LoginLogout, ALogoutInsideASyncNowTakesOver)
{
    LoginRig rig;
    rig.set.onStart = [&] { rig.passOf(rig.state.mLoggingOut ? 2.0 : 100.0); };
    rig.set.onAbort = [&] { rig.set.report(status(SyncSetStateIdle)); };
    std::int32_t loggedOut = -1;
    rig.loop.at(12.0, [&] { loggedOut = rig.logout(); });
    EXPECT_TRUE(rig.syncNow.syncNow()) << "the process may end";
    EXPECT_EQ(loggedOut, 0);
    EXPECT_TRUE(rig.completed);
    EXPECT_LT(rig.seconds(), 40.0);
    EXPECT_EQ(rig.disks.unmounted.size(), 2U);
    EXPECT_EQ(rig.set.count("abortSync"), 1);
    EXPECT_FALSE(rig.set.automatic) << "nothing goes on in the background";
}

} // namespace
