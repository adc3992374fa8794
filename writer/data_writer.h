// clsCDDataWriter: writes an image builder's ISO 9660 image to a CD-R or
// CD-RW as one track-at-once data track. This file holds its options and its
// events; the burn sequence itself lives beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::iso {
class clsISO9660Writer;
}

namespace velmora::writer {

class clsCDDataWriter {
public:
    // Handlers of the writer's events; an empty one means nobody listens.
    struct Events {
        std::function<void()> StartWriting;
        std::function<void(int16_t Percent)> WriteProgress;
        std::function<void()> Finished;
        std::function<void()> ClosingSession;
        std::function<void()> CheckForFiles;
        std::function<void(std::vector<std::string>& strFiles)> FilesMissing;
        std::function<void(int32_t lngMax, int32_t lngValue)> ISOProgress;
    };

    // TempDir starts as the system's temporary folder; the disc is ejected after
    // a write; the session is closed; test mode and on-the-fly writing are off.
    clsCDDataWriter();

    // Folder that receives the image (header) file; always ends in the path separator.
    const std::string& TempDir() const { return tempDir_; }
    void TempDir(const std::string& aval);
    bool EjectAfterWrite() const { return ejectAfterWrite_; }
    void EjectAfterWrite(bool aval) { ejectAfterWrite_ = aval; }
    bool NextSessionAllowed() const { return nextSessionAllowed_; }
    void NextSessionAllowed(bool aval) { nextSessionAllowed_ = aval; }
    bool TestMode() const { return testMode_; }
    void TestMode(bool aval) { testMode_ = aval; }
    bool OnTheFly() const { return onTheFly_; }
    void OnTheFly(bool aval) { onTheFly_ = aval; }
    // The image builder to write; the writer keeps it for as long as it is set.
    void ISOClass(std::shared_ptr<iso::clsISO9660Writer> cls) { iso_ = std::move(cls); }

    // Stop request, looked at between the chunks a write sends.
    bool bCancel = false;
    Events events;

private:
    std::string tempDir_;
    bool ejectAfterWrite_ = true;
    bool nextSessionAllowed_ = false;
    bool testMode_ = false;
    bool onTheFly_ = false;
    std::shared_ptr<iso::clsISO9660Writer> iso_;
};

}  // namespace velmora::writer
