// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// Runs the built entrytable in a fresh folder and checks output.txt, standard output,
// the exit status and what became of input.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX  // mingw-w64 sets it already
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "listing_bytes.h"
#include "tool_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string CANT_OPEN_INPUT = "can't open -input.txt-\r\n";
const std::string CANT_OPEN_OUTPUT = "can't open -output.txt-m";
const std::string CANT_READ_INPUT = "can't read -input.txt-\r\n";
const std::string CANT_WRITE_OUTPUT = "can't write -output.txt-\r\n";
const std::string UTF8_INPUT = "-input.txt- is UTF-8, not Shift_JIS\r\n";
const std::string UTF16_INPUT = "-input.txt- is UTF-16, not Shift_JIS\r\n";
const std::string NOT_TEXT_INPUT = "-input.txt- is not a text file\r\n";

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct RunResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error, or why the tool did not start or did not exit
};

struct Setting {
    std::string name;
    std::optional<std::string> value;  // none: not set
};

// How the tool is started, beyond its folder. The last four are POSIX only; the cases
// that use them are skipped on Windows.
struct Launch {
    std::vector<std::string> arguments;
    std::vector<Setting> environment;
    std::vector<std::string> wrapper;              // a program that runs the tool, such as strace
    bool unprivileged = false;                     // as user nobody, when the test runs as root
    std::optional<std::uint64_t> file_size_limit;  // bytes, as `ulimit -f` sets it
    bool output_reader_gone = false;               // standard output a pipe with no reader
};

// Sets or removes one environment variable of this process, which the tool inherits.
void set_variable(const Setting& setting) {
#ifdef _WIN32
    _putenv_s(setting.name.c_str(), setting.value ? setting.value->c_str() : "");  // "" removes it
#else
    if (setting.value) {
        setenv(setting.name.c_str(), setting.value->c_str(), 1);
    } else {
        unsetenv(setting.name.c_str());
    }
#endif
}

#ifdef _WIN32
// Runs `tool` in `folder`, standard output and standard error going to the files `out`
// and `err`; returns its exit status, or -1 with `failure` set when it did not start.
// Started directly, not through cmd, which reports a failed start as an unknown command
// and exits with a status of its own.
int run_tool(const fs::path& tool, const fs::path& folder, const Launch& launch, const fs::path& out,
             const fs::path& err, std::string& failure) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto open = [&](const wchar_t* path, DWORD access, DWORD disposition) {
        return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = open(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = open(out.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = open(err.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    std::wstring command = L"\"" + tool.wstring() + L"\"";
    for (const std::string& argument : launch.arguments)
        command += L" " + std::wstring(argument.begin(), argument.end());  // ASCII, without quotes or spaces
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup, &process);
    const DWORD error = GetLastError();
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!started) {
        failure = "the tool did not start: error " + std::to_string(error);
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(status);
}
#else
constexpr uid_t NOBODY = 65534;

// As the Windows one; started with fork and exec, no shell between, so that no byte of
// a path needs quoting.
int run_tool(const fs::path& tool, const fs::path& folder, const Launch& launch, const fs::path& out,
             const fs::path& err, std::string& failure) {
    std::vector<std::string> words = launch.wrapper;
    const std::vector<std::string> emulator = TOOL_EMULATOR;
    words.insert(words.end(), emulator.begin(), emulator.end());
    words.push_back(tool.string());
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const bool drop = launch.unprivileged && geteuid() == 0;

    // All the child needs is made before the fork; after it, it only makes system calls.
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int gone[2] = {-1, -1};        // a pipe whose reading end is closed before the tool starts
    int exec_error[2] = {-1, -1};  // the child's errno if exec fails; closed by a successful exec
    if (out_fd < 0 || err_fd < 0 || pipe(exec_error) != 0 || (launch.output_reader_gone && pipe(gone) != 0)) {
        failure = "cannot set up the run: "s + std::strerror(errno);
        return -1;
    }
    fcntl(exec_error[1], F_SETFD, FD_CLOEXEC);
    if (gone[0] >= 0) close(gone[0]);
    const pid_t child = fork();
    if (child == 0) {
        bool ready =
            chdir(folder.c_str()) == 0 && dup2(gone[1] >= 0 ? gone[1] : out_fd, 1) == 1 && dup2(err_fd, 2) == 2;
        if (ready && launch.file_size_limit) {
            const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
            ready = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        if (ready && drop) ready = setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0;
        if (ready) execvp(argv[0], argv.data());
        const int error = errno;
        (void)!write(exec_error[1], &error, sizeof error);
        _exit(127);
    }
    close(exec_error[1]);
    for (const int fd : {out_fd, err_fd, gone[1]}) {
        if (fd >= 0) close(fd);
    }
    int error = 0;
    const bool started = child > 0 && read(exec_error[0], &error, sizeof error) == 0;
    close(exec_error[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (!started) {
        failure = "the tool did not start: "s + std::strerror(child > 0 ? error : errno);
        return -1;
    }
    if (WIFSIGNALED(status)) {
        failure = "the tool was killed by signal " + std::to_string(WTERMSIG(status));
        return -1;
    }
    return WEXITSTATUS(status);
}
#endif

// A fresh folder per test, removed afterwards; the tool runs in `work`.
class Folder {
public:
    Folder() {
        std::random_device seed;
        root_ = fs::temp_directory_path() / ("entrytable-e2e-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(work());
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    fs::path work() const { return root_ / "work"; }
    fs::path input() const { return work() / "input.txt"; }
    fs::path output() const { return work() / "output.txt"; }

    RunResult run(const Launch& launch = {}) const {
        std::vector<Setting> before;
        for (const Setting& setting : launch.environment) {
            const char* value = std::getenv(setting.name.c_str());
            before.push_back({setting.name, value ? std::optional<std::string>(value) : std::nullopt});
            set_variable(setting);
        }
        const fs::path out = root_ / "stdout", err = root_ / "stderr";
        std::string failure;
        RunResult result;
        result.status = run_tool(tool(launch), work(), launch, out, err, failure);
        for (const Setting& setting : before) set_variable(setting);
        result.out = read_file(out).value_or("<none>");
        result.err = failure.empty() ? read_file(err).value_or("<none>") : failure;
        return result;
    }

private:
    // The build's tool, or for a run as nobody a copy that nobody may run, in a folder
    // that nobody may enter: the build folder may lie where that user cannot reach.
    fs::path tool(const Launch& launch) const {
#ifndef _WIN32
        if (launch.unprivileged && geteuid() == 0) {
            const fs::path copy = root_ / "entrytable";
            fs::copy_file(ENTRYTABLE_EXE, copy, fs::copy_options::overwrite_existing);
            fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
            if (chown(work().c_str(), NOBODY, NOBODY) != 0) ADD_FAILURE() << "cannot hand the folder to nobody";
            return copy;
        }
#else
        (void)launch;
#endif
        return ENTRYTABLE_EXE;
    }

    fs::path root_;
};

// Builds the launch of one case for its folder.
using LaunchFor = std::function<Launch(const Folder&)>;

constexpr const char* STRACE = "/usr/bin/strace";

// Runs the tool under strace, which fails the `nth` call `call` on the work folder's
// `file` with EIO, as failing media or a network file system do.
LaunchFor failing(const std::string& call, const std::string& file, int nth) {
    return [=](const Folder& folder) {
        Launch launch;
        // The full path, or strace tells on standard error how it resolved the name.
        launch.wrapper = {STRACE, "-qq",
                          "-o",   "/dev/null",
                          "-P",   (folder.work() / file).string(),
                          "-e",   "inject=" + call + ":error=EIO:when=" + std::to_string(nth)};
        // LeakSanitizer cannot work under ptrace; the other cases check for leaks.
        launch.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
        return launch;
    };
}

struct EndToEndCase {
    const char* name;
    std::optional<std::string> input;  // none: no input.txt
    std::function<void(const Folder&)> prepare;
    std::optional<std::string> output;  // none: output.txt must not be there as a file
    std::string message;
    int status;
    const char* posix_only = nullptr;  // why the case cannot be set up on Windows
    LaunchFor launch = nullptr;        // none: the plain launch
};

// Skips the running test on Windows, saying why.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << (reason)
#else
#define SKIP_ON_WINDOWS(reason) (void)(reason)
#endif

void no_setup(const Folder&) {}

const std::string ROW = "1\r\n" + O + L + "a\r\n";
const std::string CUT_ROW = "\r\n|001|" + std::string(485, 'v') + "|";

// A listing of `count` one-field entries, and the table it gives.
struct Listing {
    std::string input = "1\r\n";
    std::string table;
    explicit Listing(int count) {
        for (int i = 1; i <= count; ++i) {
            const std::string name = "name" + std::to_string(i);
            input += O + L + name + "\r\n";
            char header[16];
            std::snprintf(header, sizeof header, "\r\n|%03d|", i);
            table += (i > 1 ? " |"s : ""s) + header + name + "|";
        }
    }
};

const Listing FIFTY(50);
const Listing LARGE(5000);  // a table of some 85 KiB
constexpr std::uint64_t FILE_SIZE_LIMIT = 64 * 1024;

LaunchFor limited_file_size(std::uint64_t bytes) {
    return [=](const Folder&) {
        Launch launch;
        launch.file_size_limit = bytes;
        return launch;
    };
}

const EndToEndCase CASES[] = {
    {"ConvertsAListing",
     "5\r\n\r\n" + O + L + "Alice\r\n" + O + "ka" + M + "va\r\n" + O + "kb" + M + "vb\r\n\r\n" + O + L + "Bob\r\n" + O +
         L + "Carol\r\n\x1A",
     no_setup, "\r\n|005|Alice|va|vb|\r\n|006|Bob| |\r\n|007|Carol|", "", 0},
    {"NumberOnlyGivesAnEmptyTable", "5\r\n", no_setup, "", "", 0},
    {"EmptyInput", "", no_setup, "", "", 0},
    {"TruncatesAnExistingOutput", ROW, [](const Folder& f) { write_file(f.output(), std::string(10000, 'x')); },
     "\r\n|001|a|", "", 0},
    {"EmptyTableTruncatesTheOutput", "5\r\n", [](const Folder& f) { write_file(f.output(), "old rows"); }, "", "", 0},
    {"EndMarkAlone", "\x1A", no_setup, "", "", 0},
    {"NothingButCrs", std::string(1000, '\r'), no_setup, "", "", 0},
    {"TextWithoutMarkersGivesAnEmptyTable", "5\r\n" + O + "memo" + O + "\r\nplain text\r\n", no_setup, "", "", 0},
    // E3 80 91 is "】" in UTF-8, but also a pair of Shift_JIS characters: a listing
    // that gives fields is converted, whatever else it holds.
    {"Utf8MarkerBytesBesideRealMarkers", "1\r\n" + O + L + "a\xE3\x80\x91\r\n\xE3\x80\x91" + O + "k" + M + "b\r\n",
     no_setup, "\r\n|001|a\xE3\x80\x91|b|", "", 0},
    {"ByteOrderMarkBeforeRealMarkers", "\xEF\xBB\xBF" + ROW, no_setup, "\r\n|001|a|", "", 0},
    // The first field tells a Shift_JIS listing, whether it starts a row or not.
    {"ByteOrderMarkBeforeAFieldWithoutLabel", "\xEF\xBB\xBF" + "1\r\n"s + O + "k" + M + "v\r\n", no_setup, "v|", "", 0},
    // Without a single field, the same bytes tell a listing saved in another encoding.
    {"Utf8MarkerBytesWithoutFields",
     "1\r\n\xE3\x80\x90\xE5\x90\x8D\xE5\x89\x8D\xE3\x80\x91"
     "a\r\n",
     [](const Folder& f) { write_file(f.output(), "old rows"); }, "", UTF8_INPUT, 1},
    // A picture or a workbook saved as input.txt: told by its first bytes, when it
    // gives no field.
    {"GifWithoutFields", "GIF89a\x01\0\x01\0\x80\0\0"s, [](const Folder& f) { write_file(f.output(), "old rows"); }, "",
     NOT_TEXT_INPUT, 1},
    {"PdfHeaderThenAField", "%PDF-1.4\r\n" + O + L + "a\r\n", no_setup, "\r\n|001|a|", "", 0},
    // Files of 499, 500 and 998 bytes without a line feed: the first piece is cut at
    // 499 bytes, and what follows it holds no marker.
    {"FileOf499BytesWithoutLineFeed", L + std::string(485, 'v'), no_setup, CUT_ROW, "", 0},
    {"FileOf500BytesWithoutLineFeed", L + std::string(486, 'v'), no_setup, CUT_ROW, "", 0},
    {"FileOf998BytesWithoutLineFeed", L + std::string(984, 'v'), no_setup, CUT_ROW, "", 0},
    {"InputMissing", std::nullopt, no_setup, std::nullopt, CANT_OPEN_INPUT, 1},
    {"InputMissingLeavesOutputAlone", std::nullopt, [](const Folder& f) { write_file(f.output(), "old"); }, "old",
     CANT_OPEN_INPUT, 1},
    {"InputIsADirectory", std::nullopt, [](const Folder& f) { fs::create_directory(f.input()); }, std::nullopt,
     CANT_OPEN_INPUT, 1},
    {"OutputIsADirectory", ROW, [](const Folder& f) { fs::create_directory(f.output()); }, std::nullopt,
     CANT_OPEN_OUTPUT, 1},
    {"OutputHardLinkToInput", ROW, [](const Folder& f) { fs::create_hard_link(f.input(), f.output()); }, ROW,
     CANT_OPEN_OUTPUT, 1},
    {"OutputSymbolicLinkToInput", ROW, [](const Folder& f) { fs::create_symlink("input.txt", f.output()); }, ROW,
     CANT_OPEN_OUTPUT, 1, "symbolic links need a privilege on Windows"},
    // The link is followed: the table goes to its target, which is created.
    {"OutputLinkWithoutTarget", ROW, [](const Folder& f) { fs::create_symlink("table.txt", f.output()); },
     "\r\n|001|a|", "", 0, "symbolic links need a privilege on Windows"},
    // output.txt stays the link to /dev/full, which is not a file.
    {"DiskFull", ROW, [](const Folder& f) { fs::create_symlink("/dev/full", f.output()); }, std::nullopt,
     CANT_WRITE_OUTPUT, 1, "no device like /dev/full; the unit tests fail writes through the sink"},
    // A limit reached is a failed write: the file holds the table up to the limit.
    {"FileSizeLimit", LARGE.input, no_setup, LARGE.table.substr(0, FILE_SIZE_LIMIT), CANT_WRITE_OUTPUT, 1,
     "no file-size limit", limited_file_size(FILE_SIZE_LIMIT)},
    // A late write error, as network file systems report it when the file is closed.
    {"CloseOfOutputFails", ROW, no_setup, "\r\n|001|a|", CANT_WRITE_OUTPUT, 1, "strace injects the failure",
     failing("close", "output.txt", 1)},
    // Reading /proc/self/mem from offset 0 fails with EIO: a real read error after a
    // successful open.
    {"ReadError", std::nullopt, [](const Folder& f) { fs::create_symlink("/proc/self/mem", f.input()); }, "",
     CANT_READ_INPUT, 1, "no file like /proc/self/mem; the unit tests fail reads through the source"},
    // The first read brings the whole file, the second fails, as a bad block does.
    {"RowsBeforeAReadError", FIFTY.input, no_setup, FIFTY.table, CANT_READ_INPUT, 1, "strace injects the failure",
     failing("read", "input.txt", 2)},
    // A line cut at 499 bytes, whose rest the failed read would have brought: the
    // piece read in full is converted.
    {"PieceBeforeAReadError", "1\n" + O + L + std::string(483, 'v'), no_setup,
     "\r\n|001|" + std::string(483, 'v') + "|", CANT_READ_INPUT, 1, "strace injects the failure",
     failing("read", "input.txt", 2)},
    // The read error stops the search for the other encoding's signs, which still
    // tells of those it found.
    {"Utf8ListingAndAReadError",
     "\xEF\xBB\xBF"
     "1\r\nname\r\n"s,
     no_setup, "", UTF8_INPUT + CANT_READ_INPUT, 1, "strace injects the failure", failing("read", "input.txt", 2)},
    {"PdfAndAReadError", "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n", no_setup, "", NOT_TEXT_INPUT + CANT_READ_INPUT, 1,
     "strace injects the failure", failing("read", "input.txt", 2)},
    {"ReadAndWriteErrors", FIFTY.input, [](const Folder& f) { fs::create_symlink("/dev/full", f.output()); },
     std::nullopt, CANT_READ_INPUT + CANT_WRITE_OUTPUT, 1, "strace injects the failure",
     failing("read", "input.txt", 2)},
    // The message cannot be written, but the status still tells.
    {"MessageToAPipeWithoutReader", std::nullopt, no_setup, std::nullopt, "", 1, "no SIGPIPE",
     [](const Folder&) {
         Launch launch;
         launch.output_reader_gone = true;
         return launch;
     }},
};

// A failing case is named by its name, not shown as the bytes of the record.
void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

class EndToEndTest : public testing::TestWithParam<EndToEndCase> {};

TEST_P(EndToEndTest, Runs) {
    const EndToEndCase& c = GetParam();
    if (c.posix_only != nullptr) SKIP_ON_WINDOWS(c.posix_only);
    Folder folder;
    if (c.input) write_file(folder.input(), *c.input);
    c.prepare(folder);
    const Launch launch = c.launch ? c.launch(folder) : Launch{};
    if (!launch.wrapper.empty() && !fs::exists(launch.wrapper[0])) GTEST_SKIP() << launch.wrapper[0] << " is missing";

    const RunResult run = folder.run(launch);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.message);
    EXPECT_EQ(run.err, "");
    if (c.output) {
        EXPECT_EQ(read_file(folder.output()), c.output);
    } else {
        EXPECT_FALSE(fs::is_regular_file(folder.output()));
    }
    if (c.input) {
        EXPECT_EQ(read_file(folder.input()), c.input) << "input.txt changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndTest, testing::ValuesIn(CASES),
                         [](const auto& info) { return info.param.name; });

struct FixtureCase {
    const char* name;
    fs::path input;
    std::optional<fs::path> expected;  // none: an empty table
    std::string message = "";
    int status = 0;
};

const fs::path ENCODINGS = fs::path(FIXTURES_DIR) / "encodings";
const fs::path NOT_TEXT = fs::path(FIXTURES_DIR) / "not-text";

const FixtureCase FIXTURES[] = {
    {"Example", fs::path(EXAMPLE_DIR) / "input.txt", fs::path(FIXTURES_DIR) / "example" / "output.txt"},
    {"Listing", fs::path(FIXTURES_DIR) / "listing" / "input.txt", fs::path(FIXTURES_DIR) / "listing" / "output.txt"},
    // The example as Notepad saves it (UTF-8, with a byte order mark or without) and
    // as Excel's Unicode text (UTF-16 little-endian, with one).
    {"ExampleInUtf8", ENCODINGS / "utf8.txt", std::nullopt, UTF8_INPUT, 1},
    {"ExampleInUtf8WithByteOrderMark", ENCODINGS / "utf8-bom.txt", std::nullopt, UTF8_INPUT, 1},
    {"ExampleInUtf16", ENCODINGS / "utf16le-bom.txt", std::nullopt, UTF16_INPUT, 1},
    // Small files of other formats, made here: a zip (as .xlsx and .docx are), an
    // OLE compound file's header (as .xls and .doc begin), a PDF, pictures.
    {"Zip", NOT_TEXT / "archive.zip", std::nullopt, NOT_TEXT_INPUT, 1},
    {"OleCompoundFile", NOT_TEXT / "workbook.xls", std::nullopt, NOT_TEXT_INPUT, 1},
    {"Pdf", NOT_TEXT / "document.pdf", std::nullopt, NOT_TEXT_INPUT, 1},
    {"Png", NOT_TEXT / "picture.png", std::nullopt, NOT_TEXT_INPUT, 1},
    {"Jpeg", NOT_TEXT / "picture.jpg", std::nullopt, NOT_TEXT_INPUT, 1},
    {"Gif", NOT_TEXT / "picture.gif", std::nullopt, NOT_TEXT_INPUT, 1},
};

class FixtureTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, WritesTheExpectedTable) {
    const FixtureCase& c = GetParam();
    Folder folder;
    fs::copy_file(c.input, folder.input());
    const RunResult run = folder.run();
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.message);
    EXPECT_EQ(run.err, "");
    const std::optional<std::string> expected = c.expected ? read_file(*c.expected) : "";
    ASSERT_TRUE(expected);
    EXPECT_EQ(read_file(folder.output()), expected);
    EXPECT_EQ(read_file(folder.input()), read_file(c.input)) << "input.txt changed";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTest, testing::ValuesIn(FIXTURES),
                         [](const auto& info) { return info.param.name; });

TEST(EndToEnd, HundredMebibyteLine) {
    Folder folder;
    {
        std::ofstream file(folder.input(), std::ios::binary);
        file << L;
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 100; ++i) file << block;
    }
    const RunResult run = folder.run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(folder.output()), "\r\n|001|" + std::string(485, 'x') + "|");
}

// A listing, more than 4 GiB of NUL bytes (a hole in a sparse file, so it costs no
// disk), then one more entry: a 32-bit file offset or byte count anywhere on the
// reading side would lose that entry or fail to open the file.
TEST(EndToEnd, ListingPastFourGibibytes) {
    SKIP_ON_WINDOWS("the sparse file is made with POSIX calls");
#ifndef _WIN32
    Folder folder;
    const std::string head = FIFTY.input;
    const std::string tail = "\r\n" + O + L + "last\r\n";
    const off_t tail_at = (off_t{1} << 32) + 4096;
    const int fd = open(folder.input().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const bool written = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                         pwrite(fd, tail.data(), tail.size(), tail_at) == static_cast<ssize_t>(tail.size());
    close(fd);
    ASSERT_TRUE(written) << std::strerror(errno);

    const RunResult run = folder.run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(folder.output()), FIFTY.table + " |\r\n|051|last|");
#endif
}

// Root reads and writes any file, whatever its mode; nobody does not.
Launch as_nobody() {
    Launch launch;
    launch.unprivileged = true;
    return launch;
}

TEST(EndToEnd, InputWithoutReadPermission) {
    SKIP_ON_WINDOWS("a file cannot be made unreadable through its attributes");
    Folder folder;
    write_file(folder.input(), ROW);
    fs::permissions(folder.input(), fs::perms::none);
    const RunResult run = folder.run(as_nobody());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, CANT_OPEN_INPUT);
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(folder.output()));
}

// On Windows through the read-only attribute.
TEST(EndToEnd, ReadOnlyOutput) {
    Folder folder;
    write_file(folder.input(), ROW);
    write_file(folder.output(), "old");
    fs::permissions(folder.output(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifdef _WIN32
    const bool binds = !std::ofstream(folder.output(), std::ios::app);
#else
    const bool binds = true;  // the tool runs as nobody if the test runs as root
#endif
    if (binds) {
        const RunResult run = folder.run(as_nobody());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, CANT_OPEN_OUTPUT);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(read_file(folder.output()), "old");
    }
    fs::permissions(folder.output(), fs::perms::owner_write, fs::perm_options::add);  // so that it can be removed
    if (!binds) GTEST_SKIP() << "this user writes any file (wine run by root)";
}

TEST(EndToEnd, IgnoresArgumentsAndEnvironment) {
    Folder folder;
    write_file(folder.input(), ROW);
    Launch launch;
    launch.arguments = {"--help", "-o", "other.txt", "input.txt"};
    launch.environment = {{"LANG", "ja_JP.SJIS"}, {"ENTRYTABLE_INPUT", "other.txt"}, {"POSIXLY_CORRECT", "1"}};
    const RunResult run = folder.run(launch);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(folder.output()), "\r\n|001|a|");
    EXPECT_FALSE(fs::exists(folder.work() / "other.txt"));
}

TEST(EndToEnd, LeavesNothingElseInTheFolder) {
    Folder folder;
    write_file(folder.input(), ROW);
    folder.run();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.work())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"input.txt", "output.txt"}));
}

}  // namespace
