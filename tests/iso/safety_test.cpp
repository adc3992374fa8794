// Nothing of the user's is destroyed or dropped: what stands at the output,
// a build cut short, files that would take each other's place, entries a scan
// leaves out, files that cannot be read, dates away from Greenwich, and
// project streams that do not end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "common/failure.h"
#include "iso/iso9660_writer.h"
#include "support.h"

namespace velmora::iso {
namespace {

namespace fs = std::filesystem;
using test::readAll;
using test::ScratchDir;
using Names = std::vector<std::string>;

// Folder iteration comes in no fixed order, so the names are sorted; two listings of an unchanged
// folder then compare equal. Entries of subfolders are not included.
Names entriesOf(const std::string& folder) {
    Names names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The failure a call raises; fails the test when it raises none.
template <class Call>
Failure failureOf(Call call) {
    try {
        call();
    } catch (const Failure& e) {
        return e;
    }
    ADD_FAILURE() << "no failure";
    return Failure(0, "", "");
}

// Runs CreateISO against eight outputs it must refuse. Each case checks the message, that the
// start callback did not fire and that the entry kept its type; afterwards the folder listing and
// the contents of both ordinary files are compared with what was there before.
TEST(OutputGuardTest, OnlyAnOrdinaryFileThatIsNotAnInputIsReplaced) {
    ScratchDir s;
    const std::string song = s.file("in/song.mp3", 3000), kept = s.file("kept.txt", 10);
    // Making device nodes needs root's rights on Linux, so without them the test stops here. The
    // nodes only have to exist with the right type and numbers; the refusal must come before
    // anything is written to them.
    ASSERT_EQ(::mknod((s / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod((s / "sr0").c_str(), S_IFBLK | 0660, ::makedev(11, 0)), 0);
    ASSERT_EQ(::mkfifo((s / "fifo").c_str(), 0600), 0);
    fs::create_symlink(kept, s / "link.iso");
    fs::create_symlink(s / "nowhere", s / "dangling.iso");
    s.folder("folder.iso");
    // The hard link is a second name for the song's own data, so comparing path strings would miss
    // that output and input are one file.
    fs::create_hard_link(song, s / "other name.iso");
    const struct {
        std::string out;
        std::string message;
    } cases[] = {
        {s / "null", s / "null is a device, not a file"},
        {s / "sr0", s / "sr0 is a CD drive, not a file: use velmora burn to write to a drive"},
        {s / "fifo", s / "fifo is a pipe (FIFO), not a file"},
        {s / "link.iso", s / "link.iso is a symbolic link"},
        {s / "dangling.iso", s / "dangling.iso is a symbolic link"},
        {s / "folder.iso", s / "folder.iso is a folder"},
        {song, "the output " + song + " is one of the files to put into the image (" + song + ")"},
        {s / "other name.iso", "the output " + s / "other name.iso" + " is one of the files to put into the image"},
    };
    const Names before = entriesOf(s.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        clsISO9660Writer iso;
        ASSERT_TRUE(iso.AddFile(song, "\\"));
        // Counts start callbacks over both calls below. Zero at the end shows that the output is
        // refused before the build announces itself.
        int starts = 0;
        iso.onISOStart([&] { ++starts; });
        // symlink_status looks at the link itself. Plain status would follow it, and a link
        // replaced by an ordinary file could go unnoticed.
        const auto type = fs::symlink_status(c.out).type();
        for (bool headerOnly : {false, true}) {
            const Failure e = failureOf([&] { iso.CreateISO(c.out, headerOnly); });
            EXPECT_EQ(e.number(), kPathFileAccess);
            // rfind with position 0 matches only at the start, so this is a prefix test. The hard
            // link case relies on it, as its expected text stops before the end of the message.
            EXPECT_EQ(e.description().rfind(c.message, 0), 0u) << e.description();
        }
        EXPECT_EQ(starts, 0);
        EXPECT_EQ(fs::symlink_status(c.out).type(), type);
    }
    EXPECT_EQ(entriesOf(s.path()), before);
    EXPECT_EQ(readAll(song), test::patternBytes("in/song.mp3", 3000));
    EXPECT_EQ(readAll(kept), test::patternBytes("kept.txt", 10));
    // Opening the dangling link for writing would have created its target, so the missing file
    // shows that the link was not followed.
    EXPECT_FALSE(fs::exists(s / "nowhere"));
}

// Each round forks a child that kills itself in the middle of CreateISO, and the parent then
// checks the folder. The second round starts from what the first left behind, so the old image has
// to survive both.
TEST(OutputGuardTest, ABuildKilledHalfwayLeavesTheOldImage) {
    ScratchDir s;
    const std::string out = s.file("out.iso", 100);
    for (int i = 0; i < 4; ++i) s.file("in/f" + std::to_string(i), 5000);
    const Names before = entriesOf(s.path());
    // SIGKILL cannot be caught, so no handler or destructor gets a chance to clean up. The folder
    // has to be free of leftovers without any such help.
    for (int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child ends by signal or _exit, so it does not run ScratchDir's destructor, which
        // would remove the folder the parent still has to examine.
        if (child == 0) {
            ::signal(SIGINT, SIG_DFL);
            clsISO9660Writer iso;
            iso.AddDir(s / "in", "\\");
            int yields = 0;
            // The host's turn before the third file: most of the image is written by then.
            iso.setHostYield([&] {
                if (++yields == 2 + 3) ::raise(signal);
            });
            iso.CreateISO(out, false);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // If the yield count were not reached, the child would finish the build and exit with 0.
        // Checking for death by this very signal keeps such a run from passing as an interrupted
        // one.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(readAll(out), test::patternBytes("out.iso", 100));
        EXPECT_EQ(entriesOf(s.path()), before) << "no temporary file left";
    }
}

// Reading /proc/self/fd opens a descriptor of its own, which is counted too. It adds the same to
// every call, so compare two results rather than relying on the absolute number.
int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A disk that fills up while the files are copied in (through the buffer, eight files
// of 200 KB, and by the kernel, one of 700 KB): the build fails naming the image, the old
// output stays, and every file it opened is closed again. The child process's file size
// limit stands in for the full disk.
TEST(OutputGuardTest, ADiskThatFillsUpFailsTheBuildAndClosesWhatItOpened) {
    ScratchDir s;
    const std::string out = s.file("out.iso", 100);
    std::vector<std::string> small;
    for (int i = 0; i < 8; ++i) small.push_back(s.file("in/small" + std::to_string(i) + ".mp3", 200000));
    const std::vector<std::string> large = {s.file("in/large.mp3", 700000)};
    const Names before = entriesOf(s.path());
    for (const std::vector<std::string>* files : std::vector<const std::vector<std::string>*>{&small, &large}) {
        SCOPED_TRACE(files->size());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // SIGXFSZ would by default kill the process at the size limit. Ignored, it lets the write
        // fail with an error that the builder can report.
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // The limit is 300000 bytes per file: the small set needs 1600000 and the large file
            // 700000, so both builds hit it partway. It is set in the child so that the parent's
            // own writes stay unlimited.
            const struct rlimit limit {300000, 300000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            clsISO9660Writer iso;
            for (const std::string& f : *files) iso.AddFile(f, "\\");
            // The baseline is taken after the files are added and before the build, so the
            // comparison covers what CreateISO itself opens.
            const int open = openDescriptors();
            int code = 0;
            try {
                iso.CreateISO(out, false);
                code = 1;
            } catch (const Failure& e) {
                // The message has to contain the requested output path; naming just a temporary
                // file would give code 2.
                if (e.number() != kPathFileAccess || e.description().find(out) == std::string::npos) code = 2;
            }
            // This check comes last and overwrites the code, so a leaked descriptor is reported as
            // 3 even when the failure was also missing or wrong.
            if (openDescriptors() != open) code = 3;
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(0, WEXITSTATUS(status)) << "1 no failure, 2 the wrong failure, 3 a descriptor left open";
        EXPECT_TRUE(readAll(out) == test::patternBytes("out.iso", 100)) << "the old output stays";
        EXPECT_EQ(entriesOf(s.path()), before) << "no temporary file left";
    }
}

// Adds one folder, then a second whose files would land on the same image path, ignoring case. The
// second call must fail as a whole: the clash is reported with both local files and the image
// path, and the files and folders held before stay as they were.
TEST(ScanTest, FilesThatWouldTakeEachOthersPlaceFailNamingBoth) {
    ScratchDir s;
    s.file("x/Album/01.mp3", 10);
    s.file("x/album/01.mp3", 20);
    s.file("x/album/02.mp3", 20);
    s.file("a/Music/intro.mp3", 1);
    s.file("b/Music/intro.mp3", 2);
    s.file("b/Music/outro.mp3", 3);
    s.file("c/Music/other.mp3", 4);
    s.file("y/Album/Song.mp3", 5);
    s.file("y/ALBUM/song.MP3", 6);
    const struct {
        const char* what;
        std::string first, second, place;
    } cases[] = {
        {"folders whose names differ in case", s / "x/Album", s / "x/album", "\\Album\\01.mp3"},
        {"two inputs with one base name", s / "a/Music", s / "b/Music", "\\Music\\intro.mp3"},
        {"files whose names differ in case, in merged folders", s / "y/Album", s / "y/ALBUM", "\\Album\\Song.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clsISO9660Writer iso;
        ASSERT_TRUE(iso.AddDir(c.first, "\\"));
        const Names files = iso.GetLocalFiles();
        const size_t dirs = iso.tree().dirs().size();
        const Failure e = failureOf([&] { iso.AddDir(c.second, "\\"); });
        EXPECT_EQ(e.number(), kFileAlreadyExists);
        // The slash after the folder makes the match require a path inside it, so a message naming
        // just the two folders would not pass.
        EXPECT_NE(e.description().find(c.first + "/"), std::string::npos) << e.description();
        EXPECT_NE(e.description().find(c.second + "/"), std::string::npos) << e.description();
        EXPECT_NE(e.description().find(c.place), std::string::npos) << e.description();
        EXPECT_EQ(iso.GetLocalFiles(), files) << "nothing of the failed folder is added";
        EXPECT_EQ(iso.tree().dirs().size(), dirs);
    }
    // Folders are still merged where no file clashes, and a folder added twice is no clash.
    clsISO9660Writer iso;
    ASSERT_TRUE(iso.AddDir(s / "a/Music", "\\"));
    ASSERT_TRUE(iso.AddDir(s / "c/Music", "\\"));
    // Adding a/Music again puts the same local file at the same image path. That is no clash, and
    // intro.mp3 is still listed once.
    ASSERT_TRUE(iso.AddDir(s / "a/Music", "\\"));
    EXPECT_EQ(iso.GetFiles("\\Music\\"), (Names{"intro.mp3", "other.mp3"}));
}

// Fills a folder with one ordinary file and six entries a scan passes over, then compares the list
// of skipped entries and reasons. The hidden folder appears as one entry, and the file inside it
// gets none of its own.
TEST(ScanTest, WhatAScanLeavesOutIsListedWithWhy) {
    ScratchDir s;
    s.file("in/song.mp3", 10);
    s.file("in/.hidden.mp3", 10);
    s.file("in/.hidden folder/inside.mp3", 10);
    ASSERT_EQ(::mkfifo((s / "in/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mknod((s / "in/null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    fs::create_symlink(s / "in/gone", s / "in/dangling");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = s / "in/socket";
    // The path must be shorter than the array so that a zero byte from the cleared structure
    // remains as its end.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    sockPath.copy(addr.sun_path, sockPath.size());
    // Binding creates the socket's entry in the folder, and closing the descriptor later does not
    // remove it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    clsISO9660Writer iso;
    ASSERT_TRUE(iso.AddDir(s / "in", "\\"));
    ::close(sock);
    EXPECT_EQ(iso.GetFiles("\\in\\"), Names{"song.mp3"});
    std::vector<std::pair<std::string, std::string>> skipped;
    for (const auto& e : iso.SkippedEntries()) skipped.emplace_back(fs::path(e.localPath).filename(), e.reason);
    // The scan order is not fixed, so both lists are in sorted order. A space sorts before a dot,
    // which puts ".hidden folder" ahead of ".hidden.mp3".
    std::sort(skipped.begin(), skipped.end());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {".hidden folder", "hidden (its name starts with a dot)"},
        {".hidden.mp3", "hidden (its name starts with a dot)"},
        {"dangling", "a link to nothing"},
        {"null", "a device, not a file"},
        {"pipe", "a pipe (FIFO), not a file"},
        {"socket", "a socket, not a file"},
    };
    EXPECT_EQ(skipped, expected);
}

// Root reads everything, so the unreadable case runs as nobody in a child.
TEST(ScanTest, AFileThatCannotBeReadFailsWhenAdded) {
    std::string base = "/tmp/velmora-unreadable-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so base holds the real name afterwards. It
    // makes the folder accessible to its owner alone, hence the wider mode set next, without which
    // the child could not get in.
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    ::chmod(base.c_str(), 0755);
    fs::create_directories(base + "/in");
    ::chmod((base + "/in").c_str(), 0755);
    test::writeAll(base + "/in/ok.mp3", "ok");
    test::writeAll(base + "/in/secret.mp3", "secret");
    ::chmod((base + "/in/ok.mp3").c_str(), 0644);
    ::chmod((base + "/in/secret.mp3").c_str(), 0600);
    // The child's report is text, too much for an exit status, so it returns through a pipe.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // The group is changed first, because a process that has given up root may no longer
        // change its group.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        std::string report;
        clsISO9660Writer iso;
        // The first call meets the unreadable file while scanning a folder, the second is given it
        // directly. Both must fail with the same number and text.
        for (int call = 0; call < 2; ++call) {
            try {
                if (call == 0) iso.AddDir(base + "/in", "\\");
                else iso.AddFile(base + "/in/secret.mp3", "\\");
                report += "added;";
            } catch (const Failure& e) {
                report += std::to_string(e.number()) + ":" + e.description() + ";";
            }
        }
        report += std::to_string(iso.GetLocalFiles().size());
        if (::write(pipeFds[1], report.data(), report.size()) < 0) ::_exit(4);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    // read returns 0 once no write end is open. The parent therefore closed its own copy first;
    // otherwise this loop would wait forever after the child ended.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Removed by hand before the checks below, since a failing ASSERT returns from the test at
    // once.
    fs::remove_all(base);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string denied = "cannot read " + base + "/in/secret.mp3: Permission denied";
    // The closing 1 is the number of local files the builder holds after both failures.
    EXPECT_EQ(report, "75:" + denied + ";75:" + denied + ";1");
}

// Offsets are counted in quarter hours and stored as one signed byte: -20 is 5 hours west and
// becomes 256 - 20 = 236, or 0xEC; 22 is 5 1/2 hours east, or 0x16.
TEST(DateTest, DatesCarryTheOffsetFromGreenwich) {
    ScratchDir s;
    const std::string song = s.file("song.mp3", 10);
    const struct {
        LocalTime time;
        uint8_t offset;
    } cases[] = {
        {{2024, 5, 6, 7, 8, 9, 0}, 0x00},
        {{2024, 1, 2, 3, 4, 5, -20}, 0xEC},  // New York in winter: 5 hours west
        {{2024, 7, 2, 3, 4, 5, 22}, 0x16},   // Adelaide in winter: 5 1/2 hours east
    };
    for (const auto& c : cases) {
        clsISO9660Writer iso;
        iso.setTimeSource([&] { return c.time; });
        ASSERT_TRUE(iso.AddFile(song, "\\"));
        ASSERT_TRUE(iso.CreateISO(s / "out.iso", true));
        const std::string pvd = test::sector(s / "out.iso", 16), root = test::sector(s / "out.iso", 20);
        // These are the descriptor's four 17-byte dates, one after the other from 813; the offset
        // is the last byte, 16 past the start.
        for (size_t at : {813, 830, 847, 864}) EXPECT_EQ(uint8_t(pvd[at + 16]), c.offset);
        EXPECT_EQ(uint8_t(pvd[156 + 24]), c.offset);
        // The "." and ".." records take 34 bytes each, so the song's record starts at 68. In a
        // directory record the date starts at byte 18 and its seventh byte, at 24, is the offset.
        for (size_t at : {0, 34, 68}) EXPECT_EQ(uint8_t(root[at + 24]), c.offset) << at;
    }
    // The system's clock gives the zone's own offset.
    const char* old = std::getenv("TZ");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string saved = old ? old : "";
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        ::localtime_r(&now, &t);
        // tm_gmtoff is in seconds and 900 of them make a quarter hour: Kolkata's 19800 gives 22.
        EXPECT_EQ(localNow().gmtOffset, int(t.tm_gmtoff / 900)) << zone;
    }
    // The zone belongs to the whole process, so it is put back for the tests that follow, or unset
    // if it was not set before.
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

// A child feeds the pipe a beginning and then zeros without end, so a reader waiting for the end
// of the stream would hang. LoadProject must give up by itself, name the stream and the reason,
// and leave the builder's tree as it was.
TEST(ProjectStreamTest, AnEndlessOrHugeStreamIsRefused) {
    ScratchDir s;
    const std::string fifo = s / "stream";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end.
    const std::string root = std::string("\0\\", 2);
    const std::string whole = "ISO9660" + le32(1) + le32(2) + root + le32(0) + le32(0);
    const struct {
        const char* what;
        std::string head;  // then zeros without end
        std::string why;
    } cases[] = {
        {"a whole project, then more", whole, "holds more than its counts say"},
        {"a list longer than a project may hold", "ISO9660" + le32(1) + le32(0x7fffffff), "more than a project may hold"},
        {"no project at all", "", "is not a project file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (::write(fd, c.head.data(), c.head.size()) < 0) ::_exit(1);
            const std::string zeros(65536, '\0');
            while (::write(fd, zeros.data(), zeros.size()) > 0) {
            }
            ::_exit(0);
        }
        clsISO9660Writer iso;
        // This folder marks the state before loading; finding it alone afterwards shows that the
        // refused project neither cleared the tree nor added to it.
        ASSERT_TRUE(iso.NewDir("\\", "KEEP"));
        std::string why;
        EXPECT_FALSE(iso.LoadProject(fifo, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_NE(why.find(fifo), std::string::npos) << why;
        EXPECT_EQ(iso.GetDirs("\\"), Names{"KEEP"});
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
}

// SaveProject must refuse a pipe and a symbolic link alike, without creating the link's missing
// target or replacing the pipe.
TEST(ProjectStreamTest, SavingToWhatIsNoOrdinaryFileIsRefused) {
    ScratchDir s;
    ASSERT_EQ(::mkfifo((s / "fifo").c_str(), 0600), 0);
    fs::create_symlink(s / "target", s / "link");
    clsISO9660Writer iso;
    for (const char* name : {"fifo", "link"}) {
        std::string why;
        EXPECT_FALSE(iso.SaveProject(s / name, &why));  // returns at once: a pipe is not opened
        EXPECT_EQ(why.rfind(s / name + " is a ", 0), 0u) << why;
    }
    EXPECT_FALSE(fs::exists(s / "target"));
    EXPECT_TRUE(fs::is_fifo(s / "fifo"));
}

}  // namespace
}  // namespace velmora::iso
