// Run under the SG_IO shim by shim_test: opens the device as a Linux program
// does and prints what the identification ioctls and one SG_IO INQUIRY answer.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "/dev/sr0";
    int fd = open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        std::printf("open: %s\n", std::strerror(errno));
        return 1;
    }
    struct stat st {};
    fstat(fd, &st);
    std::printf("block %d major %u\n", S_ISBLK(st.st_mode) ? 1 : 0, major(st.st_rdev));
    int version = 0;
    int rc = ioctl(fd, SG_GET_VERSION_NUM, &version);
    std::printf("version %d %d\n", rc, version);
    int idlun[2] = {-1, -1};
    rc = ioctl(fd, SCSI_IOCTL_GET_IDLUN, idlun);
    std::printf("idlun %d %d\n", rc, idlun[0]);
    sg_scsi_id id {};
    rc = ioctl(fd, SG_GET_SCSI_ID, &id);
    std::printf("scsi id %d type %d\n", rc, id.scsi_type);
    int caps = ioctl(fd, CDROM_GET_CAPABILITY, 0);
    std::printf("writes cd-r %d\n", (caps & CDC_CD_R) ? 1 : 0);
    std::printf("drive status %d\n", ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT));

    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0}, data[36] = {}, sense[32] = {};
    sg_io_hdr_t h {};
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    h.cmd_len = 6;
    h.cmdp = cdb;
    h.dxfer_len = sizeof data;
    h.dxferp = data;
    h.mx_sb_len = sizeof sense;
    h.sbp = sense;
    h.timeout = 5000;
    rc = ioctl(fd, SG_IO, &h);
    std::printf("inquiry %d status %d resid %d type %d vendor %.8s\n", rc, h.status, h.resid, data[0], data + 8);
    unsigned char read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, block[2048];
    h.cmd_len = 10;
    h.cmdp = read;
    h.dxfer_len = sizeof block;
    h.dxferp = block;
    ioctl(fd, SG_IO, &h);
    std::printf("read status %d sense %x/%02x/%02x written %d\n", h.status, sense[2] & 0x0F, sense[12], sense[13],
                h.sb_len_wr);
    std::printf("eject %d\n", ioctl(fd, CDROMEJECT, 0));
    std::printf("drive status %d\n", ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT));
    rc = ioctl(fd, 0x12345678, 0);
    std::printf("unknown %d %s\n", rc, std::strerror(errno));
    close(fd);
    return 0;
}
