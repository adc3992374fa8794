#include "writer/data_writer.h"

#include "transport/misc.h"
#include "transport/platform/files.h"

namespace velmora::writer {

namespace {
constexpr char kSeparator = transport::platform::kPathSeparator;
}

clsCDDataWriter::clsCDDataWriter() : tempDir_(transport::clsMISC::GetTempDirectory()) {}

void clsCDDataWriter::TempDir(const std::string& aval) {
    tempDir_ = aval;
    if (tempDir_.empty() || tempDir_.back() != kSeparator) tempDir_ += kSeparator;
}

}  // namespace velmora::writer
