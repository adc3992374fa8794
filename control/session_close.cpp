// closeLastSession: a session left open by a burn that did not finish, closed on its own.
#include "control/burn_report.h"
#include "control/cvelmora.h"
#include "control/drive_report.h"
#include "mmc/device_control.h"
#include "mmc/media_kind.h"
#include "writer/data_writer.h"

namespace velmora::control {

// Reads the disc into cdInf_ before anything else, because the type and session checks answer from
// that reading. Each refusal returns early with its reason in problem, and closed is set only
// after the drive has accepted the close. A letter that names no drive is not reported this way:
// driveOf raises.
SessionClose cVelmora::closeLastSession(const std::string& sDrvID, bool finalize) {
    SessionClose r;
    writer::clsCDDataWriter& cd = requireWriter("closeLastSession");
    const std::string drive = "drive " + sDrvID.substr(0, 1);
    const std::shared_ptr<transport::Drive> device = driveOf(sDrvID);
    // A disc ejected after the failed burn is taken in again.
    if (!cdInf_.GetInfo(*device, clock_) &&
        (!mmc::LoadMedium(*device) || !cdInf_.GetInfo(*device, clock_))) {
        r.problem = drive + " holds no disc, or its tray is open";
        return r;
    }
    if (cdInf_.MediaType() != mmc::kMediaCDR && cdInf_.MediaType() != mmc::kMediaCDRW) {
        r.problem = drive + " holds no CD-R or CD-RW";
        return r;
    }
    // The last session's state decides, not the disc's: an appendable disc whose sessions are
    // closed is refused too. MediaStatus only picks the wording.
    if (cdInf_.LastSessionState() != mmc::kStatusIncomplete) {
        r.problem = "the disc in " + drive + " has no open session to close (it is " +
                    (cdInf_.MediaStatus() == mmc::kStatusEmpty      ? "blank"
                     : cdInf_.MediaStatus() == mmc::kStatusComplete ? "closed"
                                                                    : "appendable, its sessions closed") +
                    ")";
        return r;
    }
    if (!cd.CloseLastSession(*device, finalize)) {
        r.problem = drive + " did not close the session: " + cd.LastFailedCommand().describe();
        return r;
    }
    r.closed = true;
    return r;
}

int32_t cVelmora::CloseSession(const std::string& sDrvID, bool bFinalize) {
    const SessionClose closed = closeLastSession(sDrvID, bFinalize);
    // Assigned on success as well, so the text of an earlier call is replaced. A raised failure
    // skips this line and reaches the caller.
    lastProblem_ = closed.problem;
    return closed.closed ? 0 : 1;
}

}  // namespace velmora::control
