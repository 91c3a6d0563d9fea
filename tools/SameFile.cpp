#include "SameFile.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace velt::tools
{
namespace
{
// Links and "." and ".." resolved as far as the path exists. Made absolute
// first: a relative path none of whose folders exists would stay relative.
std::filesystem::path resolved(const std::string& path, std::error_code& error)
{
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? absolute : std::filesystem::weakly_canonical(absolute, error);
}
} // namespace

bool isSameFile(const std::string& first, const std::string& second)
{
    struct stat a = {};
    struct stat b = {};
    if (::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    std::error_code firstError, secondError;
    const std::filesystem::path resolvedFirst = resolved(first, firstError);
    const std::filesystem::path resolvedSecond = resolved(second, secondError);
    return !firstError && !secondError && resolvedFirst == resolvedSecond;
}
} // namespace velt::tools
