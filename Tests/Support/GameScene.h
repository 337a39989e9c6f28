#pragma once
// The game's scene is one marked block of Assets/Data/mainData.txt. Tests and benches that bring a
// scene of their own cut it out and keep the managers; the resource container's entries of the
// game's data file go too, since those data sets may not carry that file.
#include <sstream>
#include <string>

inline std::string WithoutGameScene(const std::string& mainData)
{
    const std::string endLine = "# --- game scene end\n";
    const size_t begin = mainData.find("# --- game scene begin");
    const size_t end = mainData.find(endLine);
    std::string text = mainData;
    if (begin != std::string::npos && end != std::string::npos && end >= begin)
        text = mainData.substr(0, begin) + mainData.substr(end + endLine.size());
    // An entry is a ".first" line and a ".second" line of one index; drop both when the second
    // names the game's data file.
    std::stringstream in(text);
    std::string kept;
    std::string pendingFirst;
    for (std::string line; std::getline(in, line);)
    {
        const bool entry = line.rfind("m_Container[", 0) == 0;
        if (entry && line.find("].first") != std::string::npos)
        {
            kept += pendingFirst;
            pendingFirst = line + "\n";
            continue;
        }
        if (entry && line.find("@gamedata.assets") != std::string::npos)
        {
            pendingFirst.clear();
            continue;
        }
        kept += pendingFirst + line + "\n";
        pendingFirst.clear();
    }
    kept += pendingFirst;
    if (!text.empty() && text.back() != '\n' && !kept.empty())
        kept.pop_back();
    return kept;
}
