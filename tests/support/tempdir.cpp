#include "tempdir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <cstdio>
#include <random>
#else
#include <cstdlib>
#endif

namespace fs = std::filesystem;

namespace {

// Made absolute before any test changes the working directory: under Wine a
// path from the root names the drive of the working directory, which is
// another one once a test works in a temporary folder.
const fs::path assets = fs::absolute(VEMTOR_ASSETS);

#ifdef _WIN32
// Windows has no mkdtemp: a random name, until one is not taken yet.
std::string madeUniqueFolder(const fs::path& parent)
{
    constexpr int attempts = 100;
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<unsigned> digits(0, 0xffffff);
    for (int i = 0; i < attempts; ++i) {
        char name[] = "vemtor-XXXXXX";
        std::snprintf(name + 7, 7, "%06x", digits(random));
        const fs::path candidate = parent / name;
        if (fs::create_directory(candidate))
            return candidate.string();
    }
    throw std::runtime_error("no free temporary folder name");
}
#else
std::string madeUniqueFolder(const fs::path& parent)
{
    std::string pattern = (parent / "vemtor-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}
#endif

} // namespace

std::string temporaryFolder()
{
    // TMPDIR on POSIX systems, TMP or TEMP on Windows.
    return fs::temp_directory_path().string();
}

TempDir::TempDir() : dir(madeUniqueFolder(temporaryFolder())) {}

TempDir::~TempDir()
{
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

OwnTemporaryFolder::OwnTemporaryFolder()
#ifdef _WIN32
    : pointed("TMP", folder.path())
#else
    : pointed("TMPDIR", folder.path())
#endif
{
}

void TempDir::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(fs::path(dir) / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::copyShaders() const
{
    for (const char* name : {"vertex.glsl", "frag.glsl"})
        fs::copy_file(assets / name, fs::path(dir) / name, fs::copy_options::overwrite_existing);
}

WorkingDirectory::WorkingDirectory(const std::string& path) : previous(fs::current_path().string())
{
    fs::current_path(path);
}

WorkingDirectory::~WorkingDirectory()
{
    std::error_code ignored;
    fs::current_path(previous, ignored);
}

std::string listing(const std::string& folder)
{
    std::string names;
    std::error_code absent;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, absent))
        names += entry.path().string() + "\n";
    return names;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> found;
    std::string word;
    while (in >> word)
        found.push_back(word);
    return found;
}
