/*
 * Formats printf-style messages into timestamped, levelled lines and writes each one to a console
 * stream and, once opened, to "log.txt", through one process-wide instance. LogV does all the
 * formatting and writing. Log, Error, Warn and Info only collect their variable arguments and pass
 * them on; Error and Warn return at once while g_loggingEnabled is 0. Open must run before any
 * line reaches the file. One mutex serializes writing, opening and the test hooks.
 */
#include "twain/Logger.h"

#include "platform/core/Files.h"
#include "platform/core/Strings.h"

#include <cstdarg>
#include <ctime>

std::int32_t g_loggingEnabled = 0;

namespace {

// Each known level maps to a five-character text, so the message column lines up; any other
// number, such as 7, prints as "UNKWN".
const char* LevelName(int level) {
    switch (level) {
    case CLogger::kFatal: return "FATAL";
    case CLogger::kError: return "ERROR";
    case CLogger::kWarn: return "WARN ";
    case CLogger::kInfo: return "INFO ";
    case CLogger::kDebug: return "DEBUG";
    default: return "UNKWN";
    }
}

}  // namespace

CLogger& CLogger::Instance() {
    // A function-local static is built on the first call, and the language makes that first
    // construction thread-safe. It is destroyed at process exit, which runs the destructor below.
    static CLogger logger;
    return logger;
}

CLogger::~CLogger() {
    if (m_open && m_file) {
        // Logged before fclose, so the closing line still reaches the file.
        Info("LOG FINALISED");
        std::fclose(m_file);
        m_file = nullptr;
        m_open = false;
    }
}

void CLogger::LogV(int level, const char* format, va_list args) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    // Larger numbers are more verbose. With the threshold at kInfo (3), kDebug (4) is dropped and
    // levels 0 to 3 are written.
    if (level > m_threshold) return;

    char when[128] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%X %x", &local);

    // The line holds at most 511 characters, like the message.
    std::string line = std::string("[") + when + "] " + LevelName(level) + " - " + message;
    if (line.size() > 511) line.resize(511);

    // One writer at a time: the scan layer may log from a source's thread.
    std::lock_guard guard(m_lock);
    // A null m_console means stdout.
    std::FILE* console = m_console ? m_console : stdout;
    std::fputs(line.c_str(), console);
    std::fputc('\n', console);
    // Each line is flushed at once, so the console and the file hold it before the call returns.
    std::fflush(console);
    if (m_file) {
        std::fputs(line.c_str(), m_file);
        std::fputc('\n', m_file);
        std::fflush(m_file);
    }
}

void CLogger::Log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, format, args);
    va_end(args);
}

void CLogger::Error(const char* format, ...) {
    if (g_loggingEnabled == 0) return;
    va_list args;
    va_start(args, format);
    LogV(kError, format, args);
    va_end(args);
}

void CLogger::Warn(const char* format, ...) {
    if (g_loggingEnabled == 0) return;
    va_list args;
    va_start(args, format);
    LogV(kWarn, format, args);
    va_end(args);
}

void CLogger::Info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(kInfo, format, args);
    va_end(args);
}

void CLogger::Open() {
    if (g_loggingEnabled == 0) return;
    {
        std::lock_guard guard(m_lock);
        // A second Open returns here and does not log "LOG INITIALISED" again.
        if (m_open) return;
        m_fileName = "log.txt";
        // Written in place at its name: never through a link there, never
        // into a FIFO or a device.
        m_file = files::OpenPlainForWriting(FromUtf8(m_fileName), "w");
        // m_open is set even when the file could not be opened. A later Open then returns early,
        // and IsOpen reports false because m_file is null.
        m_open = true;
    }
    // Called after the guard's scope ends, because LogV takes the same non-recursive mutex.
    Info("LOG INITIALISED");
}

bool CLogger::IsOpen() const {
    std::lock_guard guard(m_lock);
    return m_open && m_file != nullptr;
}

void CLogger::CloseForTesting() {
    std::lock_guard guard(m_lock);
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_open = false;
    m_fileName.clear();
}

void CLogger::SetConsoleForTesting(std::FILE* stream) {
    std::lock_guard guard(m_lock);
    m_console = stream;
}
