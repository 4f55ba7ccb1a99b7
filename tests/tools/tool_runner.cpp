// Running a media tool as a process (see tool_runner.h).
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>
#include <stdio.h>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

std::string HostPath(std::string path) {
#ifdef _WIN32
    // The root of the host's file system is drive Z: under Wine.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
#endif
    return path;
}

#ifdef _WIN32
static std::wstring WideFromUtf8(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
    std::wstring wide((size_t)(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &wide[0], n);
    return wide;
}
#endif

std::string TestScratchDir(const std::string& prefix) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
    int process = _getpid();
#else
    int process = getpid();
#endif
    return ::testing::TempDir() + prefix + info->name() + "_" + std::to_string(process);
}

std::string ReadToEnd(FILE* stream) {
    std::string data;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, stream)) > 0) data.append(buffer, n);
    return data;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "\"" + HostPath(program) + "\"";
    for (const std::string& a : args) command += " \"" + a + "\"";
    command += " 2>&1";
    RunResult result = {-1, ""};
#ifdef _WIN32
    command = "\"" + command + "\"";  // cmd /c strips one pair of outer quotes
    // The status cmd gives when it could not start the program at all; no tool of ours exits
    // with it.
    const int kCommandNotStarted = 9009;
    // Wine's cmd now and then fails to start a program that is there, on a busy machine, and says
    // it knows no such command: that start is tried again (a program really missing fails all
    // three times, and the test sees the status).
    for (int attempt = 0; attempt < 3; attempt++) {
        FILE* pipe = _wpopen(WideFromUtf8(command).c_str(), L"r");
        if (!pipe) return result;
        result.output = ReadToEnd(pipe);
        result.status = _pclose(pipe);
        if (result.status != kCommandNotStarted) break;
    }
    return result;
#else
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    result.output = ReadToEnd(pipe);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
#endif
}

void ExpectToolCases(const std::string& program, const std::vector<ToolCase>& cases) {
    for (const ToolCase& c : cases) {
        RunResult r = RunProgram(program, c.args);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.name << "\n" << r.output;
    }
}
