// vexel-testsourcecheck <source root> <group file>...
// Each group file lists the sources one target compiles in batches, one path a line. Prints what
// could meet between two of them in a batch and exits 1 when there is anything.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Tools/TestSourceCheck/NameCheck.h"

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: vexel-testsourcecheck <source root> <group file>...\n");
        return 2;
    }
    std::vector<TestSourceCheck::SourceGroup> groups;
    size_t fileCount = 0;
    for (int i = 2; i < argc; ++i)
    {
        std::ifstream in(argv[i]);
        if (!in)
        {
            std::fprintf(stderr, "cannot read the group file %s\n", argv[i]);
            return 2;
        }
        TestSourceCheck::SourceGroup group;
        group.name = argv[i];
        for (std::string line; std::getline(in, line);)
        {
            if (!line.empty())
                group.files.push_back(line);
        }
        fileCount += group.files.size();
        groups.push_back(std::move(group));
    }
    const auto read = [](const std::string& path, std::string& text)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
        return true;
    };
    const std::vector<std::string> findings = TestSourceCheck::CheckGroups(argv[1], groups, read);
    for (const std::string& finding : findings)
        std::printf("%s\n", finding.c_str());
    std::printf("%zu findings in %zu files of %zu groups\n", findings.size(), fileCount, groups.size());
    return findings.empty() ? 0 : 1;
}
