/*
 * Writes a text report of a crash to a file: time, signal, registers, backtrace, raw stack, thread
 * ids and memory maps. The folder and the UTC offset are set ahead by SetCrashDumpFolder and
 * RefreshUtcOffset, because resolving a path or reading time zone data may allocate or lock, which
 * a crashed process may not survive. WriteCrashDump only reads that state, builds its text in
 * fixed Line buffers on the stack and sends it piece by piece to the file descriptor.
 */
#include "game/session/CrashDump.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace CrashDump {

namespace {

// Until SetCrashDumpFolder is called, reports go to the directory that is current at the time of
// the crash.
char g_folder[PATH_MAX] = ".";
std::atomic<int32_t> g_utcOffset{0};

// A text built in a fixed buffer, never past its end.
class Line {
public:
    Line& Text(const char* text)
    {
        // The + 1 keeps room for the terminator, so text that does not fit is cut; null adds
        // nothing.
        while (text && *text && size_ + 1 < sizeof buffer_)
            buffer_[size_++] = *text++;
        buffer_[size_] = 0;
        return *this;
    }
    // `value` in decimal, at least `digits` digits.
    Line& Number(int64_t value, int digits = 1)
    {
        char digitsText[24];
        int count = 0;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic keeps the lowest int64_t from overflowing.
        uint64_t left = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        // Digits come out lowest first and are reversed below; padding zeros come from dividing on
        // after the value reaches 0. The sign is not counted: -5 with 2 digits gives -05. Callers
        // may ask for at most 23 digits, the room in the arrays.
        do {
            digitsText[count++] = char('0' + left % 10);
            left /= 10;
        } while (left > 0 || count < digits);
        if (negative)
            Text("-");
        char text[24];
        for (int i = 0; i < count; ++i)
            text[i] = digitsText[count - 1 - i];
        text[count] = 0;
        return Text(text);
    }
    // `value` in hexadecimal, exactly `digits` digits, or as few as needed when 0.
    Line& Hex(uint64_t value, int digits = 0)
    {
        char text[20];
        int count = 0;
        for (int shift = 60; shift >= 0; shift -= 4) {
            const int nibble = int(value >> shift) & 0xF;
            // Skips leading zeros above the wanted width, but not the last nibble, so 0 still
            // prints as 0. With 2 digits, 5 gives 05, while 0x1ff is not cut and gives 1ff.
            if (count == 0 && nibble == 0 && shift >= digits * 4 && shift > 0)
                continue;
            text[count++] = "0123456789abcdef"[nibble];
        }
        text[count] = 0;
        return Text(text);
    }
    const char* c_str() const { return buffer_; }
    std::size_t size() const { return size_; }
    void WriteTo(int fd) const { platform::WriteText(fd, buffer_); }

private:
    char buffer_[PATH_MAX + 128] = {};
    std::size_t size_ = 0;
};

struct CivilTime {
    int64_t year;
    int month, day, hour, minute, second;
};

// The proleptic Gregorian date and time of `seconds` since 1970 (days to civil date, by era).
CivilTime ToCivil(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 need a step back: -1 gives day 0 and rest
    // -1, corrected to day -1 and 86399, or 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts days from 1 March of year 0, which puts a leap day at the end of its year. Day 0
    // becomes 719468: era 4, day 135080 of it, year 369, day 306 of that year, month index 10,
    // hence 1 January 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    CivilTime time{};
    time.day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    time.month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February close the year that began in March, so they belong to the next civil
    // year.
    time.year = yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
    time.hour = int(rest / 3600);
    time.minute = int(rest / 60 % 60);
    time.second = int(rest % 60);
    return time;
}

void WriteRegisters(int fd, const void* context)
{
#if defined(__x86_64__)
    if (context) {
        const mcontext_t& machine = static_cast<const ucontext_t*>(context)->uc_mcontext;
        static const struct {
            const char* name;
            int index;
        } kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX},
                          {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                          {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
                          {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                          {"r15", REG_R15}, {"eflags", REG_EFL}};
        platform::WriteText(fd, "Registers:\n");
        for (const auto& reg : kRegisters)
            Line().Text("  ").Text(reg.name).Text(" 0x").Hex(uint64_t(machine.gregs[reg.index]), 16).Text("\n").WriteTo(fd);
        return;
    }
#endif
    (void)context;
    platform::WriteText(fd, "Registers: not recorded\n");
}

uint64_t StackPointer(const void* context)
{
#if defined(__x86_64__)
    if (context)
        return uint64_t(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#endif
    (void)context;
    return 0;
}

// The stack from the stack pointer, read through the kernel so that an unmapped stack cannot fault.
void WriteStack(int fd, const void* context)
{
    uint8_t bytes[kStackBytes];
    const uint64_t sp = StackPointer(context);
    iovec local{bytes, sizeof bytes};
    iovec remote{reinterpret_cast<void*>(sp), sizeof bytes};
    // A zero pointer, meaning no context, skips the call; a failed read comes back as -1 instead
    // of a fault.
    const ssize_t got = sp ? process_vm_readv(getpid(), &local, 1, &remote, 1, 0) : -1;
    if (got <= 0) {
        platform::WriteText(fd, "Stack: unreadable\n");
        return;
    }
    Line().Text("Stack: 0x").Hex(sp, 16).Text("\n").WriteTo(fd);
    for (ssize_t row = 0; row < got; row += 32) {
        Line line;
        line.Text("  ");
        for (ssize_t i = row; i < got && i < row + 32; ++i)
            line.Hex(bytes[i], 2);
        line.Text("\n").WriteTo(fd);
    }
}

// The ids in /proc/self/task, read with getdents64 (opendir allocates).
void WriteThreads(int fd)
{
    platform::WriteText(fd, "Threads:");
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(8) char buffer[4096];
        for (;;) {
            const long got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                // Skips the "." and ".." entries; the rest are thread ids.
                if (entry->d_name[0] != '.')
                    Line().Text(" ").Text(entry->d_name).WriteTo(fd);
                at += entry->d_reclen;
            }
        }
        close(dir);
    }
    platform::WriteText(fd, "\n");
}

void CopyFile(int fd, const char* path)
{
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buffer[4096];
    ssize_t got = 0;
    // Reads until nothing comes, since files under /proc report no size in advance; a short write
    // ends the copy.
    while ((got = read(in, buffer, sizeof buffer)) > 0)
        if (write(fd, buffer, std::size_t(got)) != got)
            break;
    close(in);
}

} // namespace

void CrashDumpName(int64_t utcSeconds, int32_t utcOffsetSeconds, int pid, char (&name)[kNameSize])
{
    // The offset is added first, so the name carries local time: 0 seconds, offset 3600 and pid 42
    // give GAME_CRASH-19700101-010000-42.txt.
    const CivilTime time = ToCivil(utcSeconds + utcOffsetSeconds);
    Line line;
    line.Text("GAME_CRASH-").Number(time.year, 4).Number(time.month, 2).Number(time.day, 2).Text("-");
    line.Number(time.hour, 2).Number(time.minute, 2).Number(time.second, 2).Text("-").Number(pid).Text(".txt");
    // A copy of the line's own length, cut to the name's room: strncpy's padding is not wanted here.
    const std::size_t length = std::min(line.size(), kNameSize - 1);
    std::memcpy(name, line.c_str(), length);
    name[length] = 0;
}

void SetCrashDumpFolder(const char* folder)
{
    char resolved[PATH_MAX];
    // An absolute path survives later changes of the working directory; a folder that realpath
    // cannot resolve is kept as given.
    const char* chosen = folder && *folder && realpath(folder, resolved) ? resolved : folder ? folder : "";
    std::strncpy(g_folder, chosen, sizeof g_folder - 1);
    g_folder[sizeof g_folder - 1] = 0;
}

const char* CrashDumpFolder()
{
    return g_folder;
}

void RefreshUtcOffset()
{
    const time_t now = time(nullptr);
    tm local{};
    // On failure the earlier offset stays, 0 if none was ever stored.
    if (localtime_r(&now, &local))
        g_utcOffset.store(int32_t(local.tm_gmtoff));
}

bool WriteCrashDump(const platform::CrashInfo& info)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int32_t offset = g_utcOffset.load();
    const int pid = int(getpid());
    char name[kNameSize];
    CrashDumpName(int64_t(now.tv_sec), offset, pid, name);
    Line path;
    path.Text(g_folder).Text("/").Text(name);
    // A second report by this process within the same second replaces the first.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Line().Text("Crash report not written: cannot create ").Text(path.c_str()).Text("\n").WriteTo(STDERR_FILENO);
        return false;
    }
    const CivilTime time = ToCivil(int64_t(now.tv_sec) + offset);
    platform::WriteText(fd, "Rowdy Vanguard crash report\n");
    // The sign is written apart from the absolute offset: -12600 gives -03:30, from 12600 / 3600 =
    // 3 and 12600 / 60 % 60 = 30.
    Line().Number(time.year, 4).Text("-").Number(time.month, 2).Text("-").Number(time.day, 2).Text(" ")
        .Number(time.hour, 2).Text(":").Number(time.minute, 2).Text(":").Number(time.second, 2)
        .Text(" UTC").Text(offset < 0 ? "-" : "+").Number((offset < 0 ? -offset : offset) / 3600, 2)
        .Text(":").Number((offset < 0 ? -offset : offset) / 60 % 60, 2).Text("\n").WriteTo(fd);
    Line().Text("Process ").Number(pid).Text(" thread ").Number(info.threadId).Text(" signal ")
        .Text(platform::SignalName(info.signal)).Text(" (code ").Number(info.code).Text(") address 0x")
        .Hex(uint64_t(reinterpret_cast<uintptr_t>(info.address))).Text("\n").WriteTo(fd);
    // The sections go out one after another rather than being collected first, so a failure in a
    // later one leaves the earlier ones in the file.
    WriteRegisters(fd, info.context);
    platform::WriteText(fd, "Backtrace:\n");
    platform::WriteBacktrace(fd);
    WriteStack(fd, info.context);
    WriteThreads(fd);
    platform::WriteText(fd, "Maps:\n");
    CopyFile(fd, "/proc/self/maps");
    // A report without this line was cut short.
    platform::WriteText(fd, "End of report\n");
    close(fd);
    return true;
}

} // namespace CrashDump
