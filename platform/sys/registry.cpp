// The registry store. Each root is one text file:
//   [Software\Trenmoor\Veltrane\Config]
//   ConfigDir=S:/srv/veltrane
//   QuickRefCount=N:3
// Bytes below 0x20, 0x7F and '%' are written as %XX, and so are '=' in value
// names and ']' in key paths, so any name or text survives a round trip.
#include "platform/sys/registry.h"

#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/sys/file.h"
#include "platform/sys/path.h"

namespace veltrane::sys {

namespace {

constexpr const char* kMachineFolder = "/var/lib/veltrane/registry";
constexpr const char* kHeader =
    "# Veltrane registry store: [key], then name=S:text or name=N:number\n";

// is_number decides which of text and number holds the data; the other keeps its default.
struct Value {
    std::string name;
    bool is_number = false;
    std::string text;
    std::int64_t number = 0;
};

struct Key {
    std::string path;
    std::vector<Value> values;
};

// Keys form a flat list, each with its full path; parents and children are related by path text
// alone. Find returns a pointer into the vector, which adding or erasing keys may invalidate.
struct Store {
    std::vector<Key> keys;

    Key* Find(std::string_view path) {
        for (Key& key : keys)
            if (EqualsNoCase(key.path, path)) return &key;
        return nullptr;
    }
};

// "\A\\B\" -> "A\B": empty components go.
std::string CanonicalKeyPath(std::string_view path) {
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        // Letter case is kept, since lookups ignore it. A path of nothing but separators gives "",
        // the top of the root.
        if (end > start) {
            if (!out.empty()) out += '\\';
            out.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// The separator check keeps siblings apart: "A\Bc" starts with "A\B" but is not below it. The size
// test comes first so that the index stays in range.
bool IsBelow(std::string_view key, std::string_view ancestor) {
    return key.size() > ancestor.size() && key[ancestor.size()] == '\\' &&
           EqualsNoCase(key.substr(0, ancestor.size()), ancestor);
}

// also names one more character to escape for the place the text goes to; '\0' adds none, being
// below 0x20 already. '=' (0x3D) becomes "%3D".
std::string Escape(std::string_view text, char also) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not count as below 0x20 and
        // are written as they are.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '%' || c == also) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes Escape and EscapeName, accepting any byte written as %XX. None when a '%' lacks its two
// hex digits, which Parse reports as damage.
std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size()) return std::nullopt;
        auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // from_chars stops quietly at the first byte that is no digit, so the end is checked too:
        // "%4G" would otherwise pass as 4.
        if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// A value's name as its line begins: a leading "#" or "[" is escaped too, or
// the line would read back as a comment or as a key.
std::string EscapeName(std::string_view name) {
    // Parse looks at a line's first byte before it looks for '=', so the name "#a=b" is written as
    // "%23a%3Db".
    std::string out = Escape(name, '=');
    if (!out.empty() && (out[0] == '#' || out[0] == '['))
        out.replace(0, 1, out[0] == '#' ? "%23" : "%5B");
    return out;
}

// Keys and values go out in the order they are held. Comments added to the file by hand do not
// survive a rewrite, as Parse skips them.
std::string Serialize(const Store& store) {
    std::string out = kHeader;
    for (const Key& key : store.keys) {
        out += '[' + Escape(key.path, ']') + "]\n";
        for (const Value& value : key.values) {
            out += EscapeName(value.name);
            out += value.is_number ? "=N:" + std::to_string(value.number)
                                   : "=S:" + Escape(value.text, '\0');
            out += '\n';
        }
    }
    return out;
}

// One damaged line fails the whole store instead of being skipped; Modify then stops before
// writing, so no later change can drop the data that could not be read.
Result<Store> Parse(std::string_view content, const std::string& file) {
    Store store;
    // Points into store.keys, so it is set afresh after each push_back.
    Key* current = nullptr;
    int line_number = 0;
    auto damaged = [&] {
        return MakeError(
            "registry store " + file + " is damaged at line " + std::to_string(line_number),
            EILSEQ);
    };
    while (!content.empty()) {
        ++line_number;
        size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        // Accepts CRLF line ends. Nothing of a value is lost, because Escape writes a real
        // carriage return as %0D.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // This also refuses a lone "[", so the substr below has both brackets to remove.
            if (line.back() != ']') return damaged();
            std::optional<std::string> path = Unescape(line.substr(1, line.size() - 2));
            if (!path) return damaged();
            // A key listed twice is merged into its first entry.
            if (!(current = store.Find(*path))) {
                store.keys.push_back({*path, {}});
                current = &store.keys.back();
            }
            continue;
        }
        // The first '=' ends the name, as one inside a name is stored as %3D; later ones belong to
        // the text. In "ConfigDir=S:/srv/veltrane" it is at 9, the type at 10, ':' at 11 and the
        // data starts at 12.
        size_t equals = line.find('=');
        if (!current || equals == std::string_view::npos || line.size() < equals + 3 ||
            line[equals + 2] != ':')
            return damaged();
        std::optional<std::string> name = Unescape(line.substr(0, equals));
        std::string_view data = line.substr(equals + 3);
        Value value;
        if (!name) return damaged();
        value.name = *name;
        if (line[equals + 1] == 'N') {
            value.is_number = true;
            auto [ptr, ec] = std::from_chars(data.data(), data.data() + data.size(), value.number);
            // The whole text must be a number that fits: an empty one, "3x" and an overflow all
            // count as damage.
            if (ec != std::errc() || ptr != data.data() + data.size()) return damaged();
        } else if (line[equals + 1] == 'S') {
            std::optional<std::string> text = Unescape(data);
            if (!text) return damaged();
            value.text = *text;
        } else {
            return damaged();
        }
        current->values.push_back(std::move(value));
    }
    return store;
}

std::string HomeFolder() {
    // An empty HOME counts as unset; the account's entry is asked next.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string UserFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return JoinPath(xdg, "veltrane/registry");
    return JoinPath(HomeFolder(), ".config/veltrane/registry");
}

// The machine folder can be used when it (or the nearest folder above it
// that exists) is writable, or when its store can at least be read.
bool MachineFolderUsable() {
    std::string folder = kMachineFolder;
    // An existing folder is judged on its own. A readable store is enough, so an ordinary user can
    // read machine settings, though writing them may then fail.
    if (::access(folder.c_str(), F_OK) == 0)
        return ::access(folder.c_str(), W_OK | X_OK) == 0 ||
               ::access(JoinPath(folder, "machine.reg").c_str(), R_OK) == 0;
    // Climbs from /var/lib/veltrane towards "/" and lets the first folder that exists decide,
    // since the missing ones would have to be created in it.
    while (folder.size() > 1) {
        folder = FolderOf(folder);
        if (::access(folder.c_str(), F_OK) == 0) return ::access(folder.c_str(), W_OK | X_OK) == 0;
    }
    return false;
}

Result<Store> Load(const std::string& file) {
    Result<std::string> content = ReadWholeFile(file);
    if (!content) {
        // A store not yet written is an empty one. Other failures must stay errors: taken as
        // empty, an unreadable store would be overwritten by the next change.
        if (content.error().code == ENOENT) return Store{};
        return content.error();
    }
    return Parse(*content, file);
}

// Reads, changes and rewrites a root's store under its lock file.
template <class Change>
Status Modify(RegistryRoot root, Change change) {
    std::string file = RegistryStorePath(root);
    if (Status made = CreateFolderPath(FolderOf(file)); !made) return made;
    // The lock is held until this function returns, covering the load, the change and the write.
    Result<UniqueFd> lock = OpenFile(file + ".lock", O_RDWR | O_CREAT);
    if (!lock) return lock.error();
    // Waits for another holder to finish; a signal only restarts the wait.
    while (::flock(lock->get(), LOCK_EX) != 0)
        if (errno != EINTR) return MakeError("cannot lock the registry store " + file, errno);
    // Loaded only after the lock is taken, so changes made by another process in the meantime are
    // kept.
    Result<Store> store = Load(file);
    if (!store) return store.error();
    // A failed change leaves the file as it was, even if the store in memory was partly altered.
    if (Status changed = change(*store); !changed) return changed;
    return WriteFileAtomically(file, Serialize(*store));
}

Error Missing(std::string what) {
    return MakeError(std::move(what), ENOENT);
}

// Loads the file afresh on each call and takes no lock. The value is returned as a copy, because
// the store ends with this call.
Result<Value> ReadValue(RegistryRoot root, const std::string& path, std::string_view name) {
    Result<Store> store = Load(RegistryStorePath(root));
    if (!store) return store.error();
    Key* key = store->Find(path);
    if (!key) return Missing("no registry key " + path);
    for (Value& value : key->values)
        if (EqualsNoCase(value.name, name)) return value;
    return Missing("no registry value " + std::string(name) + " under " + path);
}

// Never creates the key: one deleted since it was opened gives ENOENT. An existing value is
// replaced whole, so its type may change between text and number.
Status WriteValue(RegistryRoot root, const std::string& path, Value value) {
    return Modify(root, [&](Store& store) -> Status {
        Key* key = store.Find(path);
        if (!key) return Missing("no registry key " + path);
        for (Value& old : key->values) {
            if (EqualsNoCase(old.name, value.name)) {
                // Must come before the move, which overwrites old.name.
                value.name = old.name;  // the first spelling stays
                old = std::move(value);
                return {};
            }
        }
        key->values.push_back(std::move(value));
        return {};
    });
}

}  // namespace

std::string RegistryStorePath(RegistryRoot root) {
    const char* moved = std::getenv(kRegistryRootVariable);
    const char* name = root == RegistryRoot::kMachine ? "machine.reg" : "user.reg";
    // The variable moves both roots, and an empty one counts as unset. The choice is made anew on
    // every call, so a change in the environment or in folder permissions can lead to another
    // file.
    if (moved && *moved) return JoinPath(moved, name);
    if (root == RegistryRoot::kMachine && MachineFolderUsable())
        return JoinPath(kMachineFolder, name);
    // A machine root without a usable folder ends up here too; the different file names keep the
    // two roots apart.
    return JoinPath(UserFolder(), name);
}

Result<RegistryKey> RegistryKey::Open(RegistryRoot root, std::string_view path) {
    std::string canonical = CanonicalKeyPath(path);
    Result<Store> store = Load(RegistryStorePath(root));
    if (!store) return store.error();
    // The key takes the stored spelling, not the caller's. It holds no store and no lock, only
    // root and path, so each later call looks the key up again.
    if (Key* key = store->Find(canonical)) return RegistryKey(root, key->path);
    return Missing("no registry key " + canonical);
}

Result<RegistryKey> RegistryKey::Create(RegistryRoot root, std::string_view path) {
    std::string canonical = CanonicalKeyPath(path);
    std::string spelling = canonical;
    Status made = Modify(root, [&](Store& store) -> Status {
        // Every missing key from the top down, so each parent exists.
        for (size_t end = 0; end != std::string::npos;) {
            // For "A\B\C" the prefixes are "A", "A\B" and "A\B\C"; the last search finds no
            // separator, and substr then takes the whole path.
            end = canonical.find('\\', end + 1);
            std::string prefix = canonical.substr(0, end);
            if (!prefix.empty() && !store.Find(prefix)) store.keys.push_back({prefix, {}});
        }
        // The loop skips an empty prefix, so the top of the root is added here; it is stored as
        // "[]".
        if (canonical.empty() && !store.Find(canonical)) store.keys.push_back({canonical, {}});
        // If the key was there in another letter case, its stored spelling is used.
        if (Key* key = store.Find(canonical)) spelling = key->path;
        return {};
    });
    if (!made) return made.error();
    return RegistryKey(root, spelling);
}

Result<std::string> RegistryKey::ReadString(std::string_view name) const {
    Result<Value> value = ReadValue(root_, path_, name);
    if (!value) return value.error();
    // A value is never converted: reading a number as text gives EINVAL, while a missing one gives
    // ENOENT.
    if (value->is_number)
        return MakeError("registry value " + std::string(name) + " is a number", EINVAL);
    return value->text;
}

Result<std::int64_t> RegistryKey::ReadNumber(std::string_view name) const {
    Result<Value> value = ReadValue(root_, path_, name);
    if (!value) return value.error();
    if (!value->is_number)
        return MakeError("registry value " + std::string(name) + " is a text", EINVAL);
    return value->number;
}

Status RegistryKey::WriteString(std::string_view name, std::string_view value) const {
    Value v;
    v.name = name;
    v.text = value;
    return WriteValue(root_, path_, std::move(v));
}

Status RegistryKey::WriteNumber(std::string_view name, std::int64_t value) const {
    Value v;
    v.name = name;
    v.is_number = true;
    v.number = value;
    return WriteValue(root_, path_, std::move(v));
}

Status RegistryKey::DeleteValue(std::string_view name) const {
    return Modify(root_, [&](Store& store) -> Status {
        Key* key = store.Find(path_);
        if (!key) return Missing("no registry key " + path_);
        for (auto it = key->values.begin(); it != key->values.end(); ++it) {
            if (EqualsNoCase(it->name, name)) {
                // Erasing invalidates the iterator, so the loop is left at once.
                key->values.erase(it);
                return {};
            }
        }
        return Missing("no registry value " + std::string(name) + " under " + path_);
    });
}

Status DeleteRegistryKey(RegistryRoot root, std::string_view path) {
    std::string canonical = CanonicalKeyPath(path);
    if (canonical.empty()) return MakeError("the top of a registry root cannot be deleted", EINVAL);
    return Modify(root, [&](Store& store) -> Status {
        // Checked first, so that a missing key gives ENOENT and the file is not rewritten for
        // nothing.
        if (!store.Find(canonical)) return Missing("no registry key " + canonical);
        // Subkeys are separate entries in the flat list and must go with their parent: deleting
        // "A\B" also removes "A\B\C" but leaves "A\Bc".
        std::erase_if(store.keys, [&](const Key& key) {
            return EqualsNoCase(key.path, canonical) || IsBelow(key.path, canonical);
        });
        return {};
    });
}

}  // namespace veltrane::sys
