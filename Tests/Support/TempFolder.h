#pragma once
// A fresh folder under the system temporary folder, removed with everything in it on destruction.
#include <string>

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string Join(const std::string& relative) const { return m_Path + "/" + relative; }

private:
    std::string m_Path;
};
