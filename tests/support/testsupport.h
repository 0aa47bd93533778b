// Helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Folders given by the build.
inline std::string DataDir() { return ANIMORA_TEST_DATA; }
inline std::string CorporaDir() { return ANIMORA_CORPORA; }
inline std::string ToolsDir() { return ANIMORA_TOOLS_DIR; }

std::vector<std::uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A fresh empty folder below the system's temporary folder, removed when the test program ends.
std::string TempDir();

// Runs a shell command and returns its exit status; stdout goes to `output` when given.
int RunCommand(const std::string& command, std::string* output = nullptr);

// The Debian system python, which has Pillow (python3-pil), whatever python3 is first on PATH.
inline std::string SystemPython() { return "/usr/bin/python3"; }

} // namespace testsupport
