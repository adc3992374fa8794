// Blank-disc makers by ATIP start time of lead-in ("MM,SS,FF", frames in
// tens); "00,00,00" as the second key means the maker has only one.
// The rows are searched in order and the first match wins: some keys occur twice.
#include "mmc/manufacturer.h"

namespace velmora::mmc {

namespace {

// The lookup in manufacturerForLeadIn compares whole strings with what leadInKey prints, so a key
// matches only if written as three two-digit numbers, commas without spaces, and a last digit of
// 0. A lead-in of 97:46:65 becomes "97,46,60" and finds row 1 through its second key. Order
// decides between rows that share a key: "97,29,00" stands in rows 41 and 58, and the search
// returns the name of row 41. Moving or sorting rows can therefore change an answer. The trailing
// numbers are positions counted from 0 and are not read by the code.
constexpr ManufacturerRow kRows[] = {
    {"97,28,30", "97,46,50", "Auvistar Industry Co.,Ltd."},  // 0
    {"97,26,60", "97,46,60", "CMC Magnetics Corporation"},  // 1
    {"97,23,10", "00,00,00", "Doremi Media Co., Ltd."},  // 2
    {"97,26,00", "97,45,00", "FORNET International PTE Ltd."},  // 3
    {"97,46,40", "97,46,40", "FUJI Photo Film Co., Ltd."},  // 4
    {"97,26,40", "00,00,00", "FUJI Photo Film Co., Ltd."},  // 5
    {"97,28,10", "97,49,10", "Gigastore Corporation"},  // 6
    {"97,25,20", "97,47,10", "Hitachi Maxwell, Ltd."},  // 7
    {"97,27,40", "97,48,10", "Kodak Japan Limited"},  // 8
    {"97,26,50", "97,48,60", "Lead Data Inc."},  // 9
    {"97,27,50", "97,48,50", "Mitsui Chemicals, Inc."},  // 10
    {"97,34,20", "97,50,20", "Mitsubishi Chemical Corporation"},  // 11
    {"97,28,20", "97,46,20", "Multi Media Masters & Machinary SA"},  // 12
    {"97,21,40", "00,00,00", "Optical Disc Manufacturing Equipment"},  // 13
    {"97,27,30", "97,48,30", "Pioneer Video Corporation"},  // 14
    {"97,27,10", "97,48,20", "Plasmon Data systems Ltd."},  // 15
    {"97,26,10", "97,47,40", "POSTECH Corporation"},  // 16
    {"97,27,20", "97,47,20", "Princo Corporation"},  // 17
    {"97,32,10", "00,00,00", "Prodisc Technology Inc."},  // 18
    {"97,27,60", "97,48,00", "Ricoh Company Limited"},  // 19
    {"97,31,00", "97,47,50", "Ritek Co."},  // 20
    {"97,26,20", "00,00,00", "SKC Co., Ltd."},  // 21
    {"97,24,10", "00,00,00", "SONY Corporation"},  // 22
    {"97,24,00", "97,46,00", "Taiyo Yuden Company Limited"},  // 23
    {"97,32,00", "97,49,00", "TDK Corporation"},  // 24
    {"97,25,60", "97,45,60", "Xcitek Inc."},  // 25
    {"97,22,60", "97,45,20", "Acer Media Technology, Inc"},  // 26
    {"97,25,50", "00,00,00", "AMS Technology Inc."},  // 27
    {"97,23,30", "00,00,00", "Audio Distributors Co., Ltd."},  // 28
    {"97,21,30", "00,00,00", "Bestdisc Technology Corporation"},  // 29
    {"97,30,10", "97,50,30", "CDA Datentraeger Albrechts GmbH"},  // 30
    {"97,22,40", "97,45,40", "CIS Technology Inc."},  // 31
    {"97,24,20", "97,46,30", "Computer Support Italy s.r.l."},  // 32
    {"97,23,60", "00,00,00", "Customer Pressing Oosterhout"},  // 33
    {"97,28,50", "00,00,00", "Delphi Technology Inc."},  // 34
    {"97,27,00", "97,48,40", "Digital Storage Technology Co., Ltd."},  // 35
    {"97,22,30", "00,00,00", "EXIMPO"},  // 36
    {"97,28,60", "00,00,00", "Friendly CD-Tek Co."},  // 37
    {"97,31,30", "97,51,10", "Grand Advance Technology Ltd."},  // 38
    {"97,29,50", "00,00,00", "General Magnetics Ld"},  // 39
    {"97,24,50", "97,45,50", "Guann Yinn Co.,Ltd."},  // 40
    {"97,29,00", "00,00,00", "Harmonic Hall Optical Disc Ltd."},  // 41
    {"97,29,30", "97,51,50", "Hile Optical Disc Technology Corp."},  // 42
    {"97,46,10", "97,22,50", "Hong Kong Digital Technology Co., Ltd."},  // 43
    {"97,25,30", "97,51,20", "INFODISC Technology Co., Ltd."},  // 44
    {"97,24,40", "00,00,00", "kdg mediatech AG"},  // 45
    {"97,28,40", "97,49,20", "King Pro Mediatek Inc."},  // 46
    {"97,23,00", "97,49,60", "Matsushita Electric Industrial Co., Ltd."},  // 47
    {"97,15,20", "00,00,00", "Mitsubishi Chemical Corporation"},  // 48
    {"97,25,00", "00,00,00", "Hi-SPACE, MPO"},  // 49
    {"97,23,20", "00,00,00", "Nacar Media sr"},  // 50
    {"97,26,30", "00,00,00", "Optical Disc Corporation"},  // 51
    {"97,28,00", "97,49,30", "Opti.Me.S. S.p.A."},  // 52
    {"97,23,50", "00,00,00", "OPTROM.INC."},  // 53
    {"97,47,60", "00,00,00", "Prodisc Technology Inc."},  // 54
    {"97,15,10", "00,00,00", "Ritek Co."},  // 55
    {"97,22,10", "00,00,00", "Seantram Technology Inc."},  // 56
    {"97,21,50", "00,00,00", "Sound Sound Multi-Media Development Limited"},  // 57
    {"97,29,00", "00,00,00", "Taeil Media Co.,Ltd."},  // 58
    {"97,18,60", "00,00,00", "Taroko International Co.,Ltd."},  // 59
    {"97,15,00", "00,00,00", "TDK Corporation."},  // 60
    {"97,29,20", "00,00,00", "Unidisc Technology Co.,Ltd."},  // 61
    {"97,24,30", "97,45,10", "Unitech Japan Inc."},  // 62
    {"97,29,10", "97,50,10", "Vanguard Disc Inc."},  // 63
    {"97,49,40", "97,23,40", "Victor Company of Japan, Ltd."},  // 64
    {"97,29,40", "00,00,00", "Viva Magnetics, Ltd."},  // 65
    {"97,25,40", "00,00,00", "Vivastar AG"},  // 66
    {"97,18,10", "00,00,00", "Wealth Fair Investment, Ltd."},  // 67
    {"97,22,00", "00,00,00", "Woongjin Media corp."},  // 68
    {"97,17,00", "00,00,00", "Moser Baer India Limited"},  // 69
};

}  // namespace

// The span takes its length from the array, so an added row joins the search without a count to
// update. It refers to static storage, which means callers own nothing and may keep the view for
// the life of the program. A new row needs three non-null strings, since the lookup builds and
// compares std::string values from them. Its first key must not be "00,00,00": that is the key a
// zeroed ATIP buffer gives, and only the second key is tested against this marker, so such a row
// would put its name on discs whose ATIP could not be read.
std::span<const ManufacturerRow> manufacturerTable() { return kRows; }

}  // namespace velmora::mmc
