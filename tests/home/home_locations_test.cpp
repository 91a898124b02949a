#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "home/home_locations.h"
#include "platform/linux/file_system.h"
#include "tests/fakes/recording_log.h"
#include "tests/fakes/temp_root.h"
#include "tests/fakes/test_user_record.h"

namespace roamer
{

namespace
{

using String = std::optional<std::string>;

constexpr const char* kLocation = "axAttrTypeStandard:OriginalHomeDirectory";
constexpr const char* kOriginalHome = "axAttrTypeStandard:OriginalNFSHomeDirectory";

AmruVEXRecord accountOf(const String& location, const String& originalHome)
{
    auto record = fakes::makeUserRecord({});
    if (location) record.setValue(PropertyList(*location), kLocation);
    if (originalHome) record.setValue(PropertyList(*originalHome), kOriginalHome);
    return record;
}

class HomeLocationsTest : public testing::Test
{
protected:
    fakes::RecordingLog log;
    fakes::TempRoot root;
    std::unique_ptr<platform::FileSystem> fileSystem = platform::makeFileSystem();
    std::optional<AmruVEXRecord> user;
    HomeLocations homes{user, *fileSystem};
};

TEST_F(HomeLocationsTest, WhereTheNetworkHomeIs)
{
    struct Case {
        const char* name;
        String location, originalHome;
        String url, path;
        String mountedAtM, notMounted;
    } const cases[] = {
        {"the location counts, not the automount path",
         "<home_dir><url>smb://srv/homes</url><path>users/jo</path></home_dir>", "/Network/Servers/old/Users/x",
         "smb://srv/homes", "users/jo", "/Volumes/homes/users/jo", "/Network/Servers/old/Users/x"},
        {"a location without a path: the share is the home", "<home_dir><url>smb://srv/homes</url></home_dir>",
         "/Network/Servers/old/Users/x", "smb://srv/homes", std::nullopt, "/Volumes/homes",
         "/Network/Servers/old/Users/x"},
        {"an empty path is none", "<home_dir><url>smb://srv/homes</url><path></path></home_dir>", std::nullopt,
         "smb://srv/homes", std::nullopt, "/Volumes/homes", std::nullopt},
        {"an empty URL: back to the automount path", "<home_dir><url></url><path>jo</path></home_dir>",
         "/Network/Servers/srv/Users/someone", "nfs://srv/Users", "jo", "/Volumes/homes/jo",
         "/Network/Servers/srv/Users/someone"},
        {"escapes are undone", "<home_dir><url>smb://srv/my%20homes</url><path>a%2Fb</path></home_dir>", std::nullopt,
         "smb://srv/my homes", "a/b", "/Volumes/homes/a/b", std::nullopt},
        {"an automount path", std::nullopt, "/Network/Servers/srv/Users/jo", "nfs://srv/Users", "jo",
         "/Volumes/homes/jo", "/Network/Servers/srv/Users/jo"},
        {"an automount path of a deep share", std::nullopt, "/Network/Servers/srv/Volumes/Homes/jo/",
         "nfs://srv/Volumes/Homes", "jo", "/Volumes/homes/jo", "/Network/Servers/srv/Volumes/Homes/jo/"},
        {"an unreadable location: the automount path", "nonsense", "/Network/Servers/srv/Users/jo", "nfs://srv/Users",
         "jo", "/Volumes/homes/jo", "/Network/Servers/srv/Users/jo"},
        {"a home that needs no mount", std::nullopt, "/Users/jo", std::nullopt, "/Users/jo", "/Users/jo", "/Users/jo"},
        {"an empty home", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"no network home", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        user = accountOf(c.location, c.originalHome);
        log.lines.clear();
        EXPECT_EQ(homes.getOriginalUserHomeURL(), c.url);
        EXPECT_EQ(homes.getOriginalUserHomePath(), c.path);
        EXPECT_TRUE(log.has(2, "Pavo.getOriginalUserHomeURL url = " + c.url.value_or("(null)")));
        EXPECT_TRUE(log.has(2, "Pavo.getOriginalUserHomePath path = " + c.path.value_or("(null)")));
        EXPECT_EQ(homes.getNetworkHomePath("/Volumes/homes"), c.mountedAtM);
        EXPECT_EQ(homes.getNetworkHomePath(std::nullopt), c.notMounted);
    }
}

TEST_F(HomeLocationsTest, WithoutAnAccountThereIsNothing)
{
    EXPECT_EQ(homes.getOriginalUserHomeURL(), std::nullopt);
    EXPECT_EQ(homes.getOriginalUserHomePath(), std::nullopt);
    EXPECT_EQ(homes.getNetworkHomePath("/Volumes/homes"), std::nullopt);
}

TEST_F(HomeLocationsTest, NamesAndPasswordsInUrlsAreNotLogged)
{
    user = accountOf("<home_dir><url>smb://jo:secret@srv/homes</url><path>jo</path></home_dir>", std::nullopt);
    EXPECT_EQ(homes.getOriginalUserHomeURL(), "smb://jo:secret@srv/homes");
    EXPECT_EQ(log.countContaining("secret"), 0);
    EXPECT_TRUE(log.has(2, "Pavo.getOriginalUserHomeURL url = smb://srv/homes"));
}

TEST_F(HomeLocationsTest, AValidNetworkHomeCarriesTheMarker)
{
    const auto home = root.real("/srv/homes/jo");
    std::filesystem::create_directories(home);
    EXPECT_FALSE(homes.isValidNetworkHome(home));
    EXPECT_TRUE(
        log.has(2, "Pavod.isValidNetworkHome:checking for \"" + (home / ".Braid").string() + "\", returning = 0"));
    fakes::TempRoot::writeFile(home / ".Braid", "a file will do");
    EXPECT_TRUE(homes.isValidNetworkHome(home));
    EXPECT_TRUE(
        log.has(2, "Pavod.isValidNetworkHome:checking for \"" + (home / ".Braid").string() + "\", returning = 1"));
}

/// Folders in memory, some of which may not be listed.
class Folders final : public platform::FileSystem
{
public:
    std::set<std::string> folders{"/"};
    std::set<std::string> unreadable;
    std::vector<std::string> created; ///< What was tried.

    bool exists(const std::string& path) override { return folders.contains(path); }
    bool isDirectory(const std::string& path) override { return folders.contains(path); }
    std::optional<std::vector<std::string>> contentsOfDirectory(const std::string&) override { return std::nullopt; }
    bool directoryIsReadable(const std::string& path) override
    {
        return folders.contains(path) && !unreadable.contains(path);
    }
    bool createDirectory(const std::string& path) override
    {
        created.push_back(path);
        const auto parent = std::filesystem::path(path).parent_path().string();
        return directoryIsReadable(parent) && folders.insert(path).second;
    }
    std::string displayName(const std::string& path) override { return path; }
    bool isPackage(const std::string&) override { return false; }
};

TEST_F(HomeLocationsTest, MakesAPathFromItsTop)
{
    Folders disk;
    disk.folders.insert("/srv");
    HomeLocations onDisk(user, disk);
    EXPECT_TRUE(onDisk.makeDirectoryPath("/srv/homes/jo"));
    EXPECT_THAT(disk.created, testing::ElementsAre("/", "/srv", "/srv/homes", "/srv/homes/jo"));

    disk.created.clear();
    EXPECT_TRUE(onDisk.makeDirectoryPath("/srv/homes/jo"));
    EXPECT_TRUE(disk.created.empty()) << "a readable folder is left alone";

    disk.unreadable.insert("/srv/homes/jo");
    EXPECT_FALSE(onDisk.directoryIsReadable("/srv/homes/jo"));
    EXPECT_FALSE(onDisk.makeDirectoryPath("/srv/homes/jo"));
    disk.unreadable.insert("/srv/homes");
    EXPECT_FALSE(onDisk.makeDirectoryPath("/srv/homes/other"));
    EXPECT_FALSE(disk.folders.contains("/srv/homes/other"));
}

TEST_F(HomeLocationsTest, MakesAPathOnARealDisk)
{
    const auto home = root.real("/srv/homes/jo");
    EXPECT_FALSE(homes.directoryIsReadable(home));
    EXPECT_TRUE(homes.makeDirectoryPath(home));
    EXPECT_TRUE(std::filesystem::is_directory(home));
    EXPECT_TRUE(homes.directoryIsReadable(home));

    fakes::TempRoot::writeFile(root.real("/srv/file"), "in the way");
    EXPECT_FALSE(homes.makeDirectoryPath(root.real("/srv/file/jo")));
    EXPECT_EQ(fakes::TempRoot::readFile(root.real("/srv/file")), "in the way");
}

} // namespace

} // namespace roamer
