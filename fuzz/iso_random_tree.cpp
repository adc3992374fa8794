// A random tree of folders and files on disk, added with AddDir and built into an
// image with and without Joliet names, read back by an independent reader
// (libarchive). The input is a flags byte (bit 0 Joliet), then entries, each:
//   kind (bit 0 a folder; bit 1 the name of the parent's last entry with its letters'
//   case turned; bits 7-2 which folder made so far holds it), then, without bit 1,
//   a name length byte (1-40, or from F0h up to 250) and the name's bytes (NUL and
//   '/' become 80h and AFh: every byte a Linux name can hold), then for a file its
//   size (BE16, up to five sectors) and a byte that seeds its content.
// Properties: the build refuses with a message (and adds nothing, or leaves no
// image), or the reader lists exactly the tree that is not hidden: every folder (those
// whose names differ only in letter case are one, as the builder compares them) and
// file, each file's bytes, and in Joliet each name that the image can hold as it is
// (at most 64 characters of the BMP, none Joliet forbids, unique in its folder).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/failure.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/temp_path.h"
#include "iso/iso9660_writer.h"
#include "tests/support/disc_reader.h"

namespace {

namespace fs = std::filesystem;
using velmora::fuzz::InputReader;

constexpr size_t kMaxEntries = 32;

// A property that does not hold: says which, then stops as a crash would.
[[noreturn]] void broken(const std::string& why) {
    std::fprintf(stderr, "iso_random_tree: %s\n", why.c_str());
    __builtin_trap();
}
constexpr size_t kMaxSize = 5 * 2048;
constexpr size_t kJolietLongest = 64;

struct Entry {
    std::string path;       // below the tree's folder, '/'-separated
    std::string name;
    int parent = -1;        // index into the folders; -1 for the tree's folder itself
    bool folder = false;
    bool hidden = false;    // it or a folder above it starts with '.'
    std::string content;
};

// UTF-8 read into characters; a byte outside a well-formed sequence stands for itself.
std::u32string characters(const std::string& name) {
    std::u32string out;
    size_t i = 0;
    while (i < name.size()) {
        const auto b = uint8_t(name[i]);
        const size_t more = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
        char32_t c = more == 3 ? b & 0x07 : more == 2 ? b & 0x0F : b & 0x1F;
        bool ok = more > 0 && i + more < name.size();
        for (size_t k = 1; ok && k <= more; ++k) {
            const auto next = uint8_t(name[i + k]);
            ok = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        ok = ok && !(more == 2 && c < 0x800) && !(more == 3 && c < 0x10000) && c <= 0x10FFFF &&
             !(c >= 0xD800 && c < 0xE000);
        out.push_back(ok ? c : b);
        i += ok ? more + 1 : 1;
    }
    return out;
}

// A name Joliet records as it is.
bool plainInJoliet(const std::u32string& name) {
    if (name.size() > kJolietLongest) return false;
    return std::none_of(name.begin(), name.end(), [](char32_t c) {
        return c < 0x20 || c > 0xFFFF || c == '*' || c == '/' || c == ':' || c == ';' || c == '?' || c == '\\';
    });
}

std::u32string folded(std::u32string s) {
    for (char32_t& c : s)
        if (c >= 'a' && c <= 'z') c -= 32;
    return s;
}

std::string turnedCase(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        else if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return name;
}

std::string readName(InputReader& in) {
    const uint8_t n = in.byte();
    const size_t length = n >= 0xF0 ? 40 + size_t(n & 0x0F) * 14 : 1 + n % 40;
    std::string name;
    for (uint8_t b : in.take(length)) name.push_back(char(b == 0 || b == '/' ? b ^ 0x80 : b));
    return name;
}

void writeFile(const std::string& path, const std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    if (!f) return;
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size()) __builtin_trap();
    std::fclose(f);
}

// Makes the entries the input describes below `top`; those that cannot be made are left out.
std::vector<Entry> makeTree(InputReader& in, const std::string& top) {
    std::vector<Entry> entries;
    std::vector<int> folders = {-1};  // -1: the tree's folder
    std::map<int, std::string> lastName;
    while (!in.empty() && entries.size() < kMaxEntries) {
        const uint8_t kind = in.byte();
        Entry e;
        e.folder = kind & 1;
        e.parent = folders[(kind >> 2) % folders.size()];
        const std::string parentPath = e.parent < 0 ? "" : entries[size_t(e.parent)].path + "/";
        e.name = (kind & 2) && lastName.count(e.parent) ? turnedCase(lastName[e.parent]) : readName(in);
        if (!e.folder) {
            const size_t size = in.be16() % (kMaxSize + 1);
            uint8_t seed = in.byte();
            for (size_t i = 0; i < size; ++i) e.content.push_back(char(seed = uint8_t(seed * 37 + 11)));
        }
        if (e.name.empty() || e.name == "." || e.name == "..") continue;
        e.path = parentPath + e.name;
        std::error_code ec;
        if (fs::symlink_status(top + "/" + e.path, ec).type() != fs::file_type::not_found) continue;
        if (e.folder) {
            if (!fs::create_directory(top + "/" + e.path, ec)) continue;
        } else {
            writeFile(top + "/" + e.path, e.content);
            if (!fs::exists(top + "/" + e.path, ec)) continue;
        }
        e.hidden = e.name[0] == '.' || (e.parent >= 0 && entries[size_t(e.parent)].hidden);
        lastName[e.parent] = e.name;
        if (e.folder) folders.push_back(int(entries.size()));
        entries.push_back(std::move(e));
    }
    return entries;
}

// The tree's folder name, then the entry's path, as Joliet would hold it; empty when
// some name on the way is not plain in Joliet or clashes with a sibling's.
std::wstring jolietPath(const std::vector<Entry>& entries, int index, const std::string& topName) {
    std::vector<std::u32string> names;
    for (int i = index; i >= 0; i = entries[size_t(i)].parent) {
        const std::u32string name = characters(entries[size_t(i)].name);
        if (!plainInJoliet(name)) return {};
        for (size_t j = 0; j < entries.size(); ++j)
            if (int(j) != i && !entries[j].hidden && entries[j].parent == entries[size_t(i)].parent &&
                folded(characters(entries[j].name)) == folded(name))
                return {};
        names.push_back(name);
    }
    std::wstring path(topName.begin(), topName.end());
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += L"/" + std::wstring(it->begin(), it->end());
    return path;
}

void checkRead(const velmora::testing::ReadTree& tree, const std::vector<Entry>& entries, const std::string& topName,
               bool joliet) {
    std::vector<std::string> want;
    // Folder names are compared with ASCII letter case ignored: folders that differ only
    // in case are one folder of the image.
    std::set<std::string> folderPaths;
    for (const Entry& e : entries) {
        if (e.hidden) continue;
        if (!e.folder) {
            want.push_back(e.content);
            continue;
        }
        std::string key = e.path;
        for (char& c : key) c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        folderPaths.insert(key);
    }
    const size_t folders = folderPaths.size() + 1;  // and the tree's own folder
    std::vector<std::string> got = tree.contents;
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    if (want != got) broken("the files read back differ from the tree's (" + std::to_string(got.size()) + " of " + std::to_string(want.size()) + ")");
    if (tree.folderCount != folders) broken(std::to_string(tree.folderCount) + " folders read back of " + std::to_string(folders));
    if (!joliet) return;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.hidden) continue;
        const std::wstring path = jolietPath(entries, int(i), topName);
        if (path.empty()) continue;
        if (e.folder) {
            if (!tree.foldersByCharacters.count(path)) broken("Joliet: no folder " + e.path);
        } else {
            const auto found = tree.filesByCharacters.find(path);
            if (found == tree.filesByCharacters.end() || found->second != e.content) broken("Joliet: no file " + e.path + " as it was");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const velmora::fuzz::TempPath work("velmora-fuzz-tree");
    const std::string topName = "tree";
    const std::string top = work.str() + "/" + topName;
    const std::string image = work.str() + "/out/tree.iso";
    fs::remove_all(work.str());
    fs::create_directories(top);
    fs::create_directories(work.str() + "/out");
    InputReader in(data, size);
    const bool joliet = in.byte() & 1;
    const std::vector<Entry> entries = makeTree(in, top);

    velmora::iso::clsISO9660Writer builder;
    builder.setJoliet(joliet);
    try {
        builder.AddDir(top, "\\");
    } catch (const velmora::Failure& f) {
        // Refused: with a message, and nothing added.
        if (f.description().empty() || builder.tree().fileCount() != 0 || !builder.GetDirs("\\").empty())
            broken("AddDir refused without a message or kept a part: " + f.description());
        fs::remove_all(work.str());
        return 0;
    }
    try {
        builder.CreateISO(image, false);
    } catch (const velmora::Failure& f) {
        if (f.description().empty() || !fs::is_empty(work.str() + "/out"))
            broken("CreateISO refused without a message or left a file: " + f.description());
        fs::remove_all(work.str());
        return 0;
    }
    for (velmora::testing::NameSet names : {velmora::testing::NameSet::Primary, velmora::testing::NameSet::Joliet}) {
        const bool jolietNames = names == velmora::testing::NameSet::Joliet;
        if (jolietNames && !joliet) continue;
        std::string problem;
        const auto tree = velmora::testing::readSession(image, 0, names, problem);
        if (!tree) broken("the image does not read: " + problem);
        checkRead(*tree, entries, topName, jolietNames);
    }
    fs::remove_all(work.str());
    return 0;
}
