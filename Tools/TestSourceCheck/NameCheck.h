#pragma once
// The check that test files can share a translation unit in any batch: each group is the set of
// files one target compiles in batches; whichever of them meet in a batch, none may see another's
// file-scope names, using-directives or macros.
#include <functional>
#include <string>
#include <vector>

namespace TestSourceCheck
{
struct SourceGroup
{
    std::string name;
    std::vector<std::string> files; // paths of the sources
};

// Reads a file's text; false when it cannot be read.
using ReadFileFunction = std::function<bool(const std::string& path, std::string& text)>;

// The findings, one line each ("path:line: what"), sorted. Quoted includes resolve against root
// and then the including file's folder; only files that read() can open are followed.
std::vector<std::string> CheckGroups(const std::string& root, const std::vector<SourceGroup>& groups,
                                     const ReadFileFunction& read);
} // namespace TestSourceCheck
