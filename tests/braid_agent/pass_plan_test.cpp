#include "braid/agent/pass_plan.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "braid/protocol.h"
#include "platform/sync_engine.h"
#include "tests/fakes/temp_root.h"

namespace
{

using namespace braid::agent;
using braid::Comparison;
using braid::Job;
using braid::JobOptions;
using braid::Peer;
using roamer::ComparisonForm;
using roamer::Dictionary;
using roamer::PropertyList;

constexpr const char* kLocal = braid::protocol::kLocalPeerRef;
constexpr const char* kNetwork = braid::protocol::kRemotePeerRef;

Dictionary optionsOf(int index, Dictionary more = {})
{
    more[platform::kSyncOptionExclusionInclusionSetIndexKey] = index;
    return more;
}

SyncSet twoJobs()
{
    SyncSet set;
    set.local.inclusions = {{"Library"}, {}};
    set.local.exclusions = {{}, {{ComparisonForm::NameEndsWith, ".tmp"}}};
    set.remote = set.local;
    set.defaultSyncOptions = {optionsOf(0), optionsOf(1)};
    return set;
}

TEST(PassPlan, OptionsFindTheirJobByIndex)
{
    auto set = twoJobs();
    set.defaultSyncOptions = {
        optionsOf(1, {{platform::kSyncOptionResolveConflictInFavorOfPeerKey, kNetwork},
                      {platform::kSyncOptionSuppressErrorDialogsKey, 1}}),
        optionsOf(0, {{platform::kSyncOptionPeerSyncPassReadOnlyKey, kLocal},
                      {platform::kSyncOptionPeerAbortSyncPassOnWriteToReadOnlyKey, kLocal},
                      {platform::kSyncOptionAbortSyncPassOnConflictKey, 1},
                      {platform::kSyncOptionSuppressConflictDialogsKey, 1}}),
    };
    const auto result = jobsOf(set);
    const auto& jobs = std::get<std::vector<Job>>(result);
    ASSERT_EQ(jobs.size(), 2U);

    EXPECT_EQ(jobs[0].inclusions, std::set<std::string>{"Library"});
    EXPECT_TRUE(jobs[0].exclusions.empty());
    EXPECT_EQ(jobs[0].options.readOnlyPeer, Peer::Local);
    EXPECT_EQ(jobs[0].options.abortOnWriteToReadOnlyPeer, Peer::Local);
    EXPECT_EQ(jobs[0].options.resolveConflictsInFavorOf, std::nullopt);
    EXPECT_TRUE(jobs[0].options.abortOnConflict);
    EXPECT_TRUE(jobs[0].options.suppressConflictDialogs);
    EXPECT_FALSE(jobs[0].options.suppressErrorDialogs);

    EXPECT_TRUE(jobs[1].inclusions.empty());
    ASSERT_EQ(jobs[1].exclusions.size(), 1U);
    EXPECT_EQ(jobs[1].exclusions[0].comparison(), Comparison::NameEndsWith);
    EXPECT_EQ(jobs[1].exclusions[0].value(), ".tmp");
    EXPECT_EQ(jobs[1].options.resolveConflictsInFavorOf, Peer::Network);
    EXPECT_EQ(jobs[1].options.readOnlyPeer, std::nullopt);
    EXPECT_FALSE(jobs[1].options.abortOnConflict);
    EXPECT_TRUE(jobs[1].options.suppressErrorDialogs);
}

TEST(PassPlan, ASetThatWasGivenNothingHasNoJobs)
{
    EXPECT_TRUE(std::get<std::vector<Job>>(jobsOf(SyncSet{})).empty());
}

TEST(PassPlan, HalfConfiguredSetsAreRefused)
{
    const struct {
        const char* name;
        void (*spoil)(SyncSet&);
    } cases[] = {
        {"only one peer has the new lists", [](SyncSet& set) { set.local.inclusions[0] = {"Documents"}; }},
        {"only one peer has the new rules", [](SyncSet& set) { set.remote.exclusions[0] = set.remote.exclusions[1]; }},
        {"fewer rule sets than jobs",
         [](SyncSet& set) {
             set.local.exclusions.pop_back();
             set.remote = set.local;
         }},
        {"a job without options", [](SyncSet& set) { set.defaultSyncOptions.pop_back(); }},
        {"options for a job that is not there", [](SyncSet& set) { set.defaultSyncOptions.push_back(optionsOf(2)); }},
        {"options for a job before the first", [](SyncSet& set) { set.defaultSyncOptions[0] = optionsOf(-1); }},
        {"two options for one job", [](SyncSet& set) { set.defaultSyncOptions[0] = optionsOf(1); }},
        {"options that name no job", [](SyncSet& set) { set.defaultSyncOptions[0] = Dictionary{}; }},
        {"an unknown peer",
         [](SyncSet& set) {
             set.defaultSyncOptions[0] = optionsOf(0, {{platform::kSyncOptionPeerSyncPassReadOnlyKey, "other"}});
         }},
        {"an unknown option",
         [](SyncSet& set) {
             set.defaultSyncOptions[0] = optionsOf(0, {{"ReadOnly", 1}});
         }},
        {"a malformed expression",
         [](SyncSet& set) {
             set.local.exclusions[0] = {{ComparisonForm::NameMatches, "(["}};
             set.remote = set.local;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = twoJobs();
        c.spoil(set);
        const auto result = jobsOf(set);
        ASSERT_TRUE(std::holds_alternative<Refusal>(result));
        EXPECT_EQ(std::get<Refusal>(result).code, braid::kPassRefused);
        EXPECT_FALSE(std::get<Refusal>(result).reason.empty());
    }
}

TEST(NetworkHome, IsWhereItWasMountedElseInTheShare)
{
    fakes::TempRoot root;
    const std::string share = root.real("/the share").string();
    std::filesystem::create_directories(share + "/jo 100%");
    std::filesystem::create_directories(root.real("/Volumes/homes/jo"));
    fakes::TempRoot::writeFile(share + "/file", "x");
    const std::string url = "file://" + root.path().string() + "/the%20share";

    const struct {
        const char* name;
        NetworkHome home;
        std::string expected;
        int code;
    } cases[] = {
        {"mounted, below the system root", {"/Volumes/homes/jo", url, "jo 100%"}, "/Volumes/homes/jo", 0},
        {"in a share that is a folder", {{}, url, "jo 100%"}, share + "/jo 100%", 0},
        {"the share itself", {{}, url, {}}, share, 0},
        {"mounted, but gone", {"/Volumes/homes/away", url, "jo 100%"}, "", ENOENT},
        {"not in the share", {{}, url, "jane"}, "", ENOENT},
        {"no share", {{}, url + "x", "jo 100%"}, "", ENOENT},
        {"a file", {{}, url, "file"}, "", ENOTDIR},
        {"on another kind of share", {{}, "smb://jo:secret@server/homes", "jo"}, "", EPROTONOSUPPORT},
        {"nowhere", {}, "", EDESTADDRREQ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = findNetworkHome(c.home);
        if (c.code == 0) {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << std::get<Refusal>(result).reason;
            EXPECT_EQ(std::get<std::string>(result), c.expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<Refusal>(result));
            EXPECT_EQ(std::get<Refusal>(result).code, c.code);
            EXPECT_EQ(std::get<Refusal>(result).reason.find("secret"), std::string::npos);
        }
    }
}

} // namespace
