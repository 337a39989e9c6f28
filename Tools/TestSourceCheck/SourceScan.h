#pragma once
// What a C++ source declares at namespace scope, read by a small scanner (no preprocessor, no
// semantic analysis): enough to tell whether two files compiled in one translation unit (a test
// batch) can meet. Class, enum, function and lambda bodies are skipped; only the names a file puts
// into a namespace are kept, with the using-directives and macros it leaves behind.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace TestSourceCheck
{
enum class DeclKind
{
    Namespace,  // a namespace opened (reopening one is no clash)
    Entity,     // a class, enum, enumerator, variable, function, alias or typedef
    Using,      // a using-declaration or an alias: the name stands for its target
    Declaration // a declaration without definition (forward declaration, function prototype)
};

struct Decl
{
    std::string key; // "::Name" at global scope, "::Outer::Inner::Name" inside named namespaces
    DeclKind kind = DeclKind::Entity;
    std::string target; // what a using-declaration or namespace alias names ("= type" for an alias)
    int32_t line = 0;
};

struct UsingDirective
{
    std::string nominated; // the namespace's name as written
    int32_t line = 0;
    bool inBlock = false;            // inside a function or class body, not at namespace scope
    std::string scope;               // the named namespaces around it ("::A::B"), empty at global scope
    std::set<std::string> usedNames; // in a block: the unqualified names used after it in the block
};

struct Macro
{
    std::string name;
    int32_t line = 0;
    bool undefinedLater = false; // an #undef of it follows in the same file
};

struct SourceFacts
{
    std::vector<Decl> decls;
    std::vector<UsingDirective> usingDirectives;
    std::vector<Macro> macros;
    std::vector<std::string> quotedIncludes; // #include "..." as written
};

// Scans one source text. Never fails: text it cannot follow is passed over.
SourceFacts ScanSource(const std::string& text);
} // namespace TestSourceCheck
