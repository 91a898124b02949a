// The real lobbyd, asked as the agent and the engine ask it.

#include <gmock/gmock.h>

#include <cerrno>
#include <sys/stat.h>

#include "lobby_rig.h"
#include "platform/linux/lobby_password.h"
#include "platform/linux/lobby_protocol.h"
#include "platform/linux/share_url.h"
#include "tests/fakes/command_line.h"

namespace
{

using fakes::LobbyRig;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

TEST(ServerShare, TakesNothingThatAClientCouldMisread)
{
    const auto read = [](const std::string& url) {
        const auto share = platform::parseServerShare(url);
        if (const auto* error = std::get_if<std::int32_t>(&share)) return std::to_string(*error);
        const auto& s = std::get<platform::ServerShare>(share);
        return s.domain + "|" + s.user + "|" + s.bracketedHost() + "|" + std::to_string(s.port) + "|" + s.path;
    };
    const std::string invalid = std::to_string(EINVAL);
    const struct {
        const char* url;
        std::string expected;
    } cases[] = {
        {"NFS://srv/Volumes/Homes/", "||srv|0|/Volumes/Homes"},
        {"smb://WORK;jo:secret@srv:4450/My%20Homes", "WORK|jo|srv|4450|/My Homes"},
        {"sftp://jo@[::1]:22/home", "|jo|[::1]|22|/home"},
        {"sftp://srv", "||srv|0|/"},
        {"http://srv/x", std::to_string(EPROTONOSUPPORT)},
        {"smb://srv", invalid},
        {"smb://srv/a,uid=0", invalid},
        {"smb://a,suid@srv/x", invalid},
        {"sftp://-oProxyCommand=x/y", invalid},
        {"sftp://-x@srv/y", invalid},
        {"nfs://srv/a/../../etc", invalid},
        {"nfs://srv/a%0ab", invalid},
        {"nfs://srv/a%00b", invalid},
        {"nfs://srv:0/a", invalid},
        {"nfs://srv:99999/a", invalid},
        {"nfs:///a", invalid},
        {"sftp://[::1/a", invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.url), c.expected) << c.url;
}

TEST_F(LobbyRig, EachClientGetsThePasswordAloneOutOfEverybodysSight)
{
    const struct {
        const char* url;
        std::vector<std::string> arguments;
        std::string password;
    } cases[] = {
        {"nfs://srv:2050/Volumes/Homes", {"srv:/Volumes/Homes", "nosuid,nodev,softerr", "port=2050"}, ""},
        {"smb://WORK;anna@srv/Homes", {"//srv/Homes", "user=anna,domain=WORK", "dir_mode=0700"}, "geheim"},
        {"sftp://srv:2222/Homes",
         {"jo@srv:/Homes", "password_stdin", "StrictHostKeyChecking=yes", "port=2222"},
         "geheim\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(mount(c.url), (Outcome{0, "/Volumes/Homes"})) << lobbyLog();
        EXPECT_TRUE(isMounted("/Volumes/Homes"));
        for (const auto& argument : c.arguments)
            EXPECT_THAT(seen(), HasSubstr(argument));
        EXPECT_THAT(seen(), AllOf(Not(HasSubstr("geheim")), Not(HasSubstr("ROAMER_ROOT")), HasSubstr("LC_ALL=C")));
        EXPECT_THAT(seen(), testing::ContainsRegex("core file size +0 +0"));
        EXPECT_EQ(seen("password"), c.password);
        unmount("/Volumes/Homes");
        EXPECT_TRUE(waitFor([&] { return isCleared(); })) << lobbyLog();
        EXPECT_FALSE(isMounted("/Volumes/Homes"));
    }
    EXPECT_THAT(lobbyLog(), Not(HasSubstr("geheim")));
    EXPECT_EQ(log.countContaining("geheim"), 0);
}

TEST_F(LobbyRig, AFailureIsToldApartAndLeavesNothingBehind)
{
    const struct {
        const char* url;
        const char* client; ///< What it says.
        int error;
        const char* words;
    } cases[] = {
        {"smb://srv/Homes", "mount error(13): Permission denied", EACCES, "wrong name or password"},
        {"smb://srv/Homes", "mount error: could not resolve address for srv: Unknown error", EHOSTUNREACH,
         "unknown host"},
        {"smb://srv/Homes", "mount error: cifs filesystem not supported by the system", EOPNOTSUPP,
         "no working client"},
        {"smb://srv/Homes", "what geheim did you say", EIO, "(not shown)"},
        {"nfs://srv/Homes", "mount.nfs: access denied by server while mounting srv:/Homes", EACCES, "refuses access"},
        {"nfs://srv/Homes", "mount.nfs: Failed to resolve server srv: Name or service not known", EHOSTUNREACH,
         "unknown"},
        {"nfs://srv/Homes", "mount.nfs: mounting srv:/Homes failed, reason given by server: No such file or directory",
         ENOENT, "no such share"},
        {"sftp://srv/Homes", "jo@srv: Permission denied (publickey,password).", EACCES, "wrong name or password"},
        {"sftp://srv/Homes", "fuse: failed to open /dev/fuse: Permission denied", EOPNOTSUPP, "no working client"},
        {"sftp://srv/Homes", "Host key verification failed.", EKEYREJECTED, "host key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        behave(std::string("fail ") + c.client);
        EXPECT_EQ(mount(c.url), (Outcome{c.error, ""}));
        EXPECT_TRUE(isCleared());
        EXPECT_THAT(lobbyLog(), HasSubstr(c.words));
    }
    std::filesystem::remove(clients / "sshfs");
    EXPECT_EQ(mount("sftp://srv/Homes"), (Outcome{EOPNOTSUPP, ""}));
    EXPECT_THAT(lobbyLog(), AllOf(HasSubstr("sshfs is not installed"), Not(HasSubstr("geheim"))));
    EXPECT_EQ(mount("smb://srv/a,b"), (Outcome{EINVAL, "not started"}));
    EXPECT_EQ(mount("smb://srv/Homes", std::string(2000, 'x')), (Outcome{EINVAL, "not started"}));
    bus.stop();
    EXPECT_EQ(mount("smb://srv/Homes"), (Outcome{ENOTCONN, "not started"}));
    if (waitFor([&] { return ::waitpid(lobby, nullptr, WNOHANG) != 0; })) lobby = -1;
    EXPECT_EQ(lobby, -1) << "it ends with its bus";
}

TEST_F(LobbyRig, ACancelledMountEndsItsClientAndTakesTheMountPointAway)
{
    for (const std::string how : {"hang", "half"}) {
        SCOPED_TRACE(how);
        behave(how);
        std::filesystem::remove(clients / "pid");
        const auto started = begin("smb://srv/Homes", "geheim");
        ASSERT_EQ(started.error, 0);
        ASSERT_TRUE(waitFor([&] { return how == "hang" ? !seen("pid").empty() : isMounted("/Volumes/Homes"); }));
        const auto group = -std::stoi(seen("pid"));
        EXPECT_EQ(mounts->cancel(started.request), 0);
        EXPECT_EQ(mounts->cancel(started.request), ENOENT);
        EXPECT_TRUE(waitFor([&] { return isCleared(); })) << lobbyLog();
        EXPECT_FALSE(isMounted("/Volumes/Homes"));
        EXPECT_TRUE(waitFor([&] { return ::kill(group, 0) != 0; })) << "sleep still runs";
        EXPECT_FALSE(outcome) << "nobody is told";
    }
}

TEST_F(LobbyRig, AShareIsMountedOnceAndGoesWithItsLastHold)
{
    ASSERT_EQ(mount("smb://srv/Homes"), (Outcome{0, "/Volumes/Homes"}));
    behave("fail again");
    EXPECT_EQ(mount("smb://srv/Homes"), (Outcome{0, "/Volumes/Homes"})) << "it is there already";
    EXPECT_EQ(client.hold("/Volumes/Homes/jo/x"), "/Volumes/Homes");
    EXPECT_EQ(client.hold("/Volumes/Homesick"), std::nullopt);
    unmount("/Volumes/Homes/");
    unmount("/Volumes/Homes");
    EXPECT_TRUE(client.isHeld("/Volumes/Homes"));
    loop->runFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(isMounted("/Volumes/Homes"));

    // Another process holds it too, and ends without a word: only its own hold goes.
    const auto body = std::get<std::vector<std::byte>>(
        codec->serialise(roamer::Dictionary{{"MountAt", "/Volumes/Homes"}}, platform::PropertyListCodec::Format::Xml));
    std::string bytes;
    for (const auto byte : body)
        bytes += (bytes.empty() ? "" : ",") + std::to_string(std::to_integer<int>(byte));
    const auto send = "dbus-send --session --print-reply --dest=com.kestrel.lobby.notify /com/kestrel/MessagePort "
                      "com.kestrel.MessagePort.Message int32:1003 array:byte:" +
                      bytes;
    EXPECT_EQ(fakes::runCommand(send).status, 0);
    EXPECT_TRUE(client.giveUp("/Volumes/Homes"));
    EXPECT_TRUE(waitFor([&] { return isCleared(); })) << lobbyLog();
    EXPECT_FALSE(client.giveUp("/Volumes/Homes"));
}

TEST_F(LobbyRig, AMountOutlivesLobbydAndIsFoundAgain)
{
    ASSERT_EQ(mount("smb://srv/Homes").status, 0);
    stopLobby(SIGKILL);
    EXPECT_TRUE(isMounted("/Volumes/Homes"));
    startLobby();
    EXPECT_TRUE(client.isHeld("/Volumes/Homes"));
    unmount("/Volumes/Homes");
    EXPECT_TRUE(waitFor([&] { return isCleared(); })) << lobbyLog();

    // What was under way, and what has been mounted over since.
    behave("half");
    begin("smb://srv/Homes", "geheim");
    ASSERT_TRUE(waitFor([&] { return isMounted("/Volumes/Homes"); }));
    stopLobby(SIGKILL);
    ::kill(-std::stoi(seen("pid")), SIGKILL);
    startLobby();
    EXPECT_TRUE(waitFor([&] { return isCleared(); })) << lobbyLog();
}

TEST_F(LobbyRig, NothingThatLiesThereIsMountedOverOrUnmounted)
{
    const auto outside = root.real("/outside");
    std::filesystem::create_directories(outside);
    std::filesystem::create_symlink(outside, root.real("/Volumes/Homes"));
    fakes::TempRoot::writeFile(root.real("/Volumes/Homes-1/mine"), "");
    EXPECT_EQ(mount("nfs://srv/Homes"), (Outcome{0, "/Volumes/Homes-2"}));
    EXPECT_EQ(mount("nfs://srv/..Homes"), (Outcome{0, "/Volumes/_.Homes"}));
    EXPECT_TRUE(std::filesystem::is_empty(outside));

    const auto over = root.real("/Volumes/Homes-2");
    ASSERT_EQ(::mount("theirs", over.c_str(), "tmpfs", 0, "size=64k"), 0);
    unmount("/Volumes/Homes-2");
    EXPECT_TRUE(waitFor([&] { return lobbyLog().find("left alone") != std::string::npos; }));
    EXPECT_TRUE(isMounted("/Volumes/Homes-2"));
    ::umount2(over.c_str(), MNT_DETACH);

    const auto second = program().string() + " --session";
    EXPECT_EQ(fakes::runCommand(second).status, 1) << "its name is taken";
    stopLobby(SIGTERM);
    ::chmod(root.real("/Volumes").c_str(), 0777);
    EXPECT_EQ(fakes::runCommand(second).status, 1) << "anybody could plant something there";
}

TEST_F(LobbyRig, TheLoginsPasswordGoesToTheServerThatTheDirectoryNames)
{
    const auto user = fakes::runCommand("id -un").output;
    fakes::TempRoot::writeFile(
        root.real("/Library/Directory/Local/Users/" + user.substr(0, user.find('\n')) + ".plist"),
        R"(<plist><dict><key>axAttrTypeStandard:OriginalHomeDirectory</key><array><string>)"
        R"(&lt;home_dir&gt;&lt;url&gt;smb://srv/Homes&lt;/url&gt;&lt;/home_dir&gt;</string></array></dict></plist>)");
    EXPECT_EQ(mountWithLogin("smb://srv/Homes").status, EACCES) << "there is none yet";
    ASSERT_EQ(platform::keepLoginPassword(::getuid(), "geheim"), 0);
    EXPECT_EQ(mountWithLogin("smb://elsewhere/Homes").status, EACCES);
    EXPECT_EQ(mountWithLogin("smb://srv/Homes"), (Outcome{0, "/Volumes/Homes"})) << lobbyLog();
    EXPECT_EQ(seen("password"), "geheim");
    EXPECT_THAT(seen(), AllOf(HasSubstr("\nnosuid,nodev"), Not(HasSubstr("/etc"))));
    unmount("/Volumes/Homes");
    EXPECT_TRUE(waitFor([&] { return isCleared(); }));
    stopLobby(SIGTERM);
    startLobby();
    EXPECT_EQ(mountWithLogin("smb://srv/Homes").status, 0) << "it outlives lobbyd";
    EXPECT_EQ(platform::dropLoginPassword(::getuid()), 0);
    EXPECT_EQ(platform::dropLoginPassword(::getuid()), 0);
    unmount("/Volumes/Homes");
    EXPECT_TRUE(waitFor([&] { return isCleared(); }));
    EXPECT_EQ(mountWithLogin("smb://srv/Homes").status, EACCES);
}

TEST_F(LobbyRig, WhateverTheBytesAreTheAnswerIsAnError)
{
    const auto written = [&](const roamer::PropertyList& value) {
        return std::get<roamer::Data>(codec->serialise(value, platform::PropertyListCodec::Format::Xml));
    };
    const auto url = [&](const char* text) { return written(roamer::Dictionary{{"MountURL", text}}); };
    const struct {
        const char* name;
        std::int32_t id;
        roamer::Data body;
        int error;
    } cases[] = {
        {"nothing", 1000, {}, EINVAL},
        {"no dictionary", 1000, written(roamer::Array{"file:///tmp"}), EINVAL},
        {"a URL that is a number", 1000, written(roamer::Dictionary{{"MountURL", 5}}), EINVAL},
        {"a huge body", 1000, roamer::Data(1 << 20, std::byte{' '}), EMSGSIZE},
        {"an unknown message", 999, url("file:///tmp"), ENOSYS},
        {"a missing folder", 1000, url("file:///nowhere/at/all"), ENOENT},
        {"no folder", 1000, url("file:///etc/passwd"), ENOTDIR},
        {"a folder of another computer", 1000, url("file://srv/x"), EHOSTUNREACH},
        {"nobody holds it", platform::kLobbyGiveUpMessage, written(roamer::Dictionary{{"MountAt", "/tmp"}}), ENOENT},
        {"a secret without a descriptor", platform::kLobbyMountWithPasswordMessage, url("nfs://srv/x"), EBADF},
        {"a folder", 1000, url("file:///tmp/"), 0},
        {"one holds it", platform::kLobbyIsHeldMessage, written(roamer::Dictionary{{"MountAt", "/tmp"}}), 0},
    };
    for (const auto& c : cases) {
        const auto reply = port->request(roamer::kLobbyNotifyPort, c.id, c.body, {}, std::chrono::seconds(10));
        ASSERT_TRUE(reply && reply->data) << c.name;
        EXPECT_EQ(platform::readLobbyReply(*codec, *reply->data).error, c.error) << c.name;
    }
}

} // namespace
