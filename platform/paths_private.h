// Linux paths taken apart and put together, for the services that make
// files beside others (profile.cpp, replace.cpp) and look names up in
// folders (drives.cpp). Shared inside platform/ only.
#pragma once

#include <string>
#include <string_view>

// name inside folder: one "/" between them, none added after a folder
// that ends with one.
inline std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path.append(name);
}

// The folder that holds path: "." for a name without a "/", "/" for one
// at the root.
inline std::string FolderOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// The last component of path, all of it when there is no "/".
inline std::string_view NameOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
