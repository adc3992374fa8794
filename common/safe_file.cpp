#include "common/safe_file.h"

namespace velmora {

void writeFileSafely(const std::string& path, std::string_view bytes, const std::string& source) {
    SafeFile file(path, source);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

}  // namespace velmora
