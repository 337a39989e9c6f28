#pragma once
// The game's scene is one marked block of Assets/Data/mainData.txt. Tests and benches that bring a
// scene of their own cut it out and keep the managers.
#include <string>

inline std::string WithoutGameScene(const std::string& mainData)
{
    const std::string endLine = "# --- game scene end\n";
    const size_t begin = mainData.find("# --- game scene begin");
    const size_t end = mainData.find(endLine);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return mainData;
    return mainData.substr(0, begin) + mainData.substr(end + endLine.size());
}
