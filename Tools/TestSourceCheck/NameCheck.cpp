/*
 * Finds names that would collide if the source files of one group were compiled together in one
 * translation unit. CheckGroups first reads every file and the headers it reaches into a
 * FileTable, because aliases and namespaces are resolved through tables built once from the files
 * read by then. It then takes each group in turn: leaking directives and macros, file against
 * file, directives inside function bodies, and file against headers it does not reach itself.
 * Declarations are compared by their qualified key, and all findings gather in one set, which
 * sorts them and drops repeats.
 */
#include "Tools/TestSourceCheck/NameCheck.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "Tools/TestSourceCheck/SourceScan.h"

namespace TestSourceCheck
{
namespace
{
// One file after scanning. Other code keeps pointers to these objects and to the declarations
// inside them, so the facts must not change once the scan is done.
struct ScannedFile
{
    std::string path;
    SourceFacts facts;
    // The pointers do not own anything; FileTable keeps the objects alive. A header included twice
    // is listed twice, which Reached evens out.
    std::vector<const ScannedFile*> includes; // resolved quoted includes
};

// Files by path, scanned once, with their quoted includes resolved.
class FileTable
{
public:
    FileTable(const std::string& root, const ReadFileFunction& read) : m_Root(root), m_Read(read) {}

    // Scans a file on its first request and answers from the table afterwards. Returns null for a
    // file that cannot be read, and the pointer stays valid as long as the table.
    const ScannedFile* Get(const std::string& path)
    {
        const auto found = m_Files.find(path);
        if (found != m_Files.end())
            return found->second.get();
        std::string text;
        if (!m_Read(path, text))
        {
            // The failure is stored too, so a path that cannot be opened is tried only once
            // however many files include it.
            m_Files[path] = nullptr;
            return nullptr;
        }
        auto file = std::make_unique<ScannedFile>();
        file->path = path;
        file->facts = ScanSource(text);
        ScannedFile* raw = file.get();
        // The entry must be in the table before the includes are followed. When two headers
        // include each other, the inner Get then finds this entry and returns, where it would
        // otherwise recurse without end.
        m_Files[path] = std::move(file);
        for (const std::string& include : raw->facts.quotedIncludes)
        {
            // Root comes first, then the folder of the including file. With root "r", an include
            // of "c.h" in "r/a/b.cpp" is tried as "r/c.h" and then as "r/a/c.h". One that opens in
            // neither place is dropped without a finding.
            const ScannedFile* resolved = Get(m_Root + "/" + include);
            if (resolved == nullptr)
            {
                const size_t slash = path.find_last_of('/');
                if (slash != std::string::npos)
                    resolved = Get(path.substr(0, slash + 1) + include);
            }
            if (resolved != nullptr)
                raw->includes.push_back(resolved);
        }
        return raw;
    }

    // The headers a file reaches through its quoted includes, itself left out.
    std::set<const ScannedFile*> Reached(const ScannedFile* file)
    {
        // A worklist walk: each header is expanded the first time it is seen, so include cycles
        // end. The file itself is passed over even when a header includes it back.
        std::set<const ScannedFile*> seen;
        std::vector<const ScannedFile*> pending(file->includes.begin(), file->includes.end());
        while (!pending.empty())
        {
            const ScannedFile* next = pending.back();
            pending.pop_back();
            if (next == file || !seen.insert(next).second)
                continue;
            pending.insert(pending.end(), next->includes.begin(), next->includes.end());
        }
        return seen;
    }

    // What a using-declaration's or alias's target stands for, through the using-declarations,
    // aliases and namespace aliases of every file read so far ("VexelEngine::Ref" is "zeptoc::Ref";
    // a using-declaration of an alias stands for the aliased type's text).
    std::string Canonical(std::string target)
    {
        // The table is filled on first use and not refreshed once it holds something, so every
        // file must have been read before the first call. If two files declare the same key,
        // emplace keeps the one whose path sorts first.
        if (m_Aliases.empty())
        {
            for (const auto& [path, file] : m_Files)
            {
                if (file == nullptr)
                    continue;
                for (const Decl& decl : file->facts.decls)
                {
                    if (decl.kind == DeclKind::Using)
                        m_Aliases.emplace(decl.key, decl.target);
                }
            }
        }
        // The step limit ends a loop such as two names that stand for each other. A target
        // starting with "= " is the text of an alias, not a name, so there is nothing further to
        // look up.
        for (int32_t step = 0; step < 8 && target.compare(0, 2, "= ") != 0; ++step)
        {
            // Keys carry exactly one leading "::", which is put back for the lookup, so "::A::B"
            // and "A::B" find the same entry.
            if (target.compare(0, 2, "::") == 0)
                target = target.substr(2);
            // The whole name is looked up, as from the global scope. A name with no entry is its
            // own canonical form.
            const auto found = m_Aliases.find("::" + target);
            if (found == m_Aliases.end() || found->second == target)
                break;
            target = found->second;
        }
        return target;
    }

    // Whether a file read so far opens the namespace of that key.
    bool IsNamespace(const std::string& key)
    {
        // Filled on first use like the aliases, and under the same condition: all files have to be
        // read before.
        if (m_Namespaces.empty())
        {
            for (const auto& [path, file] : m_Files)
            {
                if (file == nullptr)
                    continue;
                for (const Decl& decl : file->facts.decls)
                {
                    if (decl.kind == DeclKind::Namespace)
                        m_Namespaces.insert(decl.key);
                }
            }
        }
        return m_Namespaces.count(key) != 0;
    }

    // The path as findings show it. With root "r", "r/a/b.cpp" becomes "a/b.cpp"; the slash in the
    // prefix keeps "r2/x.cpp" whole, and a path outside root is returned unchanged.
    std::string Relative(const std::string& path) const
    {
        const std::string prefix = m_Root + "/";
        return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
    }

private:
    std::string m_Root;
    // Held by reference, so the function must outlive the table; CheckGroups passes its own
    // parameter.
    const ReadFileFunction& m_Read;
    // A null entry marks a file that could not be read, so loops over the map have to test for it.
    // Holding the files through unique_ptr keeps their addresses fixed while the map grows.
    std::map<std::string, std::unique_ptr<ScannedFile>> m_Files;
    std::map<std::string, std::string> m_Aliases;
    std::set<std::string> m_Namespaces;
};

// Splits a scope into its names: "::A::B" gives "A" and "B", and the empty global scope gives
// none. Each round starts on a "::", which the +2 steps over.
std::vector<std::string> ScopeParts(const std::string& scope)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at < scope.size();)
    {
        const size_t next = scope.find("::", at + 2);
        parts.push_back(scope.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
        at = next == std::string::npos ? scope.size() : next;
    }
    return parts;
}

// The reverse of ScopeParts for the first count names: with "A" and "B", count 1 gives "::A" and
// count 0 gives the empty global scope.
std::string JoinScope(const std::vector<std::string>& parts, size_t count)
{
    std::string scope;
    for (size_t i = 0; i < count && i < parts.size(); ++i)
        scope += "::" + parts[i];
    return scope;
}

// Literal operators are all a using-directive of these brings; they cannot meet another name.
bool NominatesLiterals(const std::string& nominated)
{
    // Only the last component decides: "std::string_literals" is judged by "string_literals". The
    // size test keeps the compare from starting before the beginning of a short name.
    const size_t colon = nominated.rfind("::");
    const std::string last = colon == std::string::npos ? nominated : nominated.substr(colon + 2);
    return last == "literals" || (last.size() > 9 && last.compare(last.size() - 9, 9, "_literals") == 0);
}

// Whether two file-scope declarations of one qualified name are two entities that meet: two
// namespaces are one, two using-declarations or aliases of one thing are one.
bool Meet(const Decl& a, const Decl& b, FileTable& table)
{
    // Forward declarations and prototypes may be repeated in a translation unit, so on either side
    // they are no clash.
    if (a.kind == DeclKind::Declaration || b.kind == DeclKind::Declaration)
        return false;
    if (a.kind == DeclKind::Namespace && b.kind == DeclKind::Namespace)
        return false;
    // Two namespaces of one name simply reopen each other; a namespace against anything else falls
    // through and meets.
    if (a.kind == DeclKind::Using && b.kind == DeclKind::Using &&
        table.Canonical(a.target) == table.Canonical(b.target))
        return false;
    return true;
}

// A header's declaration meets a test file's in the same way; the header's forward declarations and
// prototypes count too, since they name the engine's entity.
bool MeetsHeader(const Decl& header, const Decl& file, FileTable& table)
{
    // Only the test file's side is excused here, unlike in Meet. A prototype "void Run();" in a
    // header still meets a definition of Run in the file.
    if (file.kind == DeclKind::Declaration)
        return false;
    if (header.kind == DeclKind::Namespace && file.kind == DeclKind::Namespace)
        return false;
    if (header.kind == DeclKind::Using && file.kind == DeclKind::Using &&
        table.Canonical(header.target) == table.Canonical(file.target))
        return false;
    return true;
}

// Drops the leading "::" of a key for the message text.
std::string Shown(const std::string& key)
{
    return key.compare(0, 2, "::") == 0 ? key.substr(2) : key;
}
} // namespace

std::vector<std::string> CheckGroups(const std::string& root, const std::vector<SourceGroup>& groups,
                                     const ReadFileFunction& read)
{
    FileTable table(root, read);
    // Every file and the headers it reaches are read first, so that the targets of
    // using-declarations resolve through all of them.
    for (const SourceGroup& group : groups)
    {
        for (const std::string& path : group.files)
        {
            if (const ScannedFile* file = table.Get(path))
                table.Reached(file);
        }
    }
    std::set<std::string> findings;
    for (const SourceGroup& group : groups)
    {
        std::vector<const ScannedFile*> files;
        for (const std::string& path : group.files)
        {
            const ScannedFile* file = table.Get(path);
            if (file == nullptr)
            {
                findings.insert(table.Relative(path) + ":0: cannot be read");
                continue;
            }
            files.push_back(file);
        }
        // What each file brings: its using-directives and the macros it leaves defined.
        for (const ScannedFile* file : files)
        {
            const std::string shown = table.Relative(file->path);
            for (const UsingDirective& directive : file->facts.usingDirectives)
            {
                // One in a function body is checked below, against what the batch brings.
                if (directive.inBlock || NominatesLiterals(directive.nominated))
                    continue;
                findings.insert(
                    shown + ":" + std::to_string(directive.line) + ": 'using namespace " +
                    directive.nominated +
                    "' at namespace scope: its names meet the names of the files batched with this one; "
                    "qualify them or give the namespace a short alias");
            }
            for (const Macro& macro : file->facts.macros)
            {
                // A later #undef in the same file ends the macro before the next file begins.
                if (macro.undefinedLater)
                    continue;
                findings.insert(
                    shown + ":" + std::to_string(macro.line) + ": macro " + macro.name +
                    " stays defined in the files batched after this one: #undef it at the end of the file");
            }
        }
        // File against file: one qualified name at file scope in two files of the group.
        std::map<std::string, std::vector<std::pair<const ScannedFile*, const Decl*>>> byKey;
        for (const ScannedFile* file : files)
        {
            for (const Decl& decl : file->facts.decls)
                byKey[decl.key].push_back({file, &decl});
        }
        // Both orders of each pair are visited, so when two files define the same name each gets a
        // finding at its own line. Entries from the same file, such as overloads, are not
        // compared.
        for (const auto& [key, entries] : byKey)
        {
            for (size_t i = 0; i < entries.size(); ++i)
            {
                for (size_t j = 0; j < entries.size(); ++j)
                {
                    if (entries[i].first == entries[j].first ||
                        !Meet(*entries[i].second, *entries[j].second, table))
                        continue;
                    findings.insert(table.Relative(entries[i].first->path) + ":" +
                                    std::to_string(entries[i].second->line) + ": " + Shown(key) +
                                    " is declared at file scope here and in " +
                                    table.Relative(entries[j].first->path) +
                                    ": put each file's names in a namespace named after the file");
                }
            }
        }
        // File against the headers its batch-mates bring and it does not include itself.
        std::map<const ScannedFile*, std::set<const ScannedFile*>> reached;
        // The union of the headers reached by any file of the group, that is, what a batch may
        // bring into view.
        std::set<const ScannedFile*> groupHeaders;
        for (const ScannedFile* file : files)
        {
            reached[file] = table.Reached(file);
            groupHeaders.insert(reached[file].begin(), reached[file].end());
        }
        std::map<std::string, std::vector<std::pair<const ScannedFile*, const Decl*>>> headerKeys;
        for (const ScannedFile* header : groupHeaders)
        {
            // A header's using-directive reaches every file that includes it, and the files
            // batched after those.
            for (const UsingDirective& directive : header->facts.usingDirectives)
            {
                // A directive inside a function body in a header stays within that body and is not
                // reported.
                if (directive.inBlock || NominatesLiterals(directive.nominated))
                    continue;
                findings.insert(
                    table.Relative(header->path) + ":" + std::to_string(directive.line) +
                    ": 'using namespace " + directive.nominated +
                    "' at namespace scope in a header the test files include: its names meet the names "
                    "of the files batched with them; qualify them or declare the names used");
            }
            for (const Decl& decl : header->facts.decls)
                headerKeys[decl.key].push_back({header, &decl});
        }
        // A using-directive in a function shows the nominated namespace's names as if they stood
        // in the nearest namespace enclosing both: there they meet what batch-mates declare.
        for (const ScannedFile* file : files)
        {
            const std::set<const ScannedFile*>& own = reached[file];
            for (const UsingDirective& directive : file->facts.usingDirectives)
            {
                // Directives at namespace scope were already reported above; only those inside a
                // body are left.
                if (!directive.inBlock || NominatesLiterals(directive.nominated))
                    continue;
                const std::vector<std::string> scope = ScopeParts(directive.scope);
                std::string nominated;
                // Looks the name up from the innermost scope outwards. For a directive naming N
                // inside "::A::B" the candidates are "::A::B::N", "::A::N" and "::N", and the
                // first that is a known namespace wins.
                for (size_t count = scope.size() + 1; count-- > 0 && nominated.empty();)
                {
                    const std::string candidate = JoinScope(scope, count) + "::" + directive.nominated;
                    if (table.IsNamespace(candidate))
                        nominated = candidate;
                }
                // No file read opens such a namespace, for instance one that comes only from an
                // angle-bracket header, so its members are unknown and there is nothing to
                // compare.
                if (nominated.empty())
                    continue;
                const std::vector<std::string> parent =
                    ScopeParts(nominated.substr(0, nominated.rfind("::")));
                // Finds the nearest namespace enclosing both the directive and the nominated
                // namespace. From scope "::A::B" with "::A::N" nominated, the parent is "::A", one
                // name is common, and N's members are compared with names in "::A".
                size_t common = 0;
                while (common < scope.size() && common < parent.size() && scope[common] == parent[common])
                    ++common;
                const std::string enclosing = JoinScope(scope, common);
                // The nominated namespace's members as this file sees them, that the block uses.
                std::map<std::string, const Decl*> members;
                const std::string prefix = nominated + "::";
                auto collect = [&](const ScannedFile* source)
                {
                    for (const Decl& decl : source->facts.decls)
                    {
                        // Takes direct members only: after "::A::N::" the key "::A::N::x" passes,
                        // while "::A::N::M::x" belongs to a nested namespace.
                        if (decl.key.compare(0, prefix.size(), prefix) != 0 ||
                            decl.key.find("::", prefix.size()) != std::string::npos)
                            continue;
                        const std::string member = decl.key.substr(prefix.size());
                        // Names the block does not use cannot be ambiguous there. The first
                        // declaration of a member is kept, and the file's own come before its
                        // headers'.
                        if (directive.usedNames.count(member) != 0)
                            members.emplace(member, &decl);
                    }
                };
                collect(file);
                for (const ScannedFile* header : own)
                    collect(header);
                for (const auto& [member, memberDecl] : members)
                {
                    const std::string key = enclosing + "::" + member;
                    std::string meets;
                    // Two namespaces, or two names for one thing, are no ambiguity.
                    auto identity = [&](const Decl* decl)
                    { return table.Canonical(decl->kind == DeclKind::Using ? decl->target : decl->key); };
                    auto differs = [&](const Decl* decl)
                    {
                        if (decl->kind == DeclKind::Namespace && memberDecl->kind == DeclKind::Namespace)
                            return false;
                        return identity(decl) != identity(memberDecl);
                    };
                    const auto inFiles = byKey.find(key);
                    if (inFiles != byKey.end())
                    {
                        // The file's own declarations are left out, since the batch does not add
                        // those. The first clash found is enough for the message.
                        for (const auto& [other, decl] : inFiles->second)
                            if (other != file && differs(decl) && meets.empty())
                                meets = table.Relative(other->path);
                    }
                    const auto inHeaders = headerKeys.find(key);
                    if (inHeaders != headerKeys.end())
                    {
                        // Headers this file reaches itself are in view without the batch, so only
                        // the others count.
                        for (const auto& [header, decl] : inHeaders->second)
                            if (own.count(header) == 0 && differs(decl) && meets.empty())
                                meets = table.Relative(header->path);
                    }
                    if (meets.empty())
                        continue;
                    findings.insert(
                        table.Relative(file->path) + ":" + std::to_string(directive.line) +
                        ": 'using namespace " + directive.nominated + "' shows " + Shown(nominated) +
                        "::" + member + " beside " + Shown(key) + " of " + meets +
                        ", which the batch may bring: qualify the names or declare the ones used");
                }
            }
        }
        for (const ScannedFile* file : files)
        {
            const std::set<const ScannedFile*>& own = reached[file];
            for (const Decl& decl : file->facts.decls)
            {
                const auto found = headerKeys.find(decl.key);
                if (found == headerKeys.end())
                    continue;
                for (const auto& [header, headerDecl] : found->second)
                {
                    // A header the file includes itself is seen by the compiler with the file
                    // alone, so only headers brought by others are checked.
                    if (own.count(header) != 0 || !MeetsHeader(*headerDecl, decl, table))
                        continue;
                    findings.insert(
                        table.Relative(file->path) + ":" + std::to_string(decl.line) + ": " +
                        Shown(decl.key) + " is declared at file scope here and in " +
                        table.Relative(header->path) +
                        ", which other files of the batch include: put the file's names in a namespace "
                        "named after the file");
                    // One header is enough to report this declaration; without the break each
                    // further header with the name would add another finding.
                    break;
                }
            }
        }
    }
    return std::vector<std::string>(findings.begin(), findings.end());
}
} // namespace TestSourceCheck
