// The four volume identifiers keep upper-cased text of their character set, cut to their field.
#include <gtest/gtest.h>

#include "iso/iso9660_writer.h"

namespace velmora::iso {
namespace {

// Runs a table of raw texts through the setter of one identifier field and compares what the
// matching getter returns. A fresh writer serves each case, so no text can linger from the case
// before. The volume and system cases lose their spaces, while the publisher case keeps them.
enum class Field { volume, system, publisher, application };

struct Case {
    Field field;
    std::string given;
    std::string stored;
};

std::string store(Field field, const std::string& text) {
    clsISO9660Writer iso;
    switch (field) {
    case Field::volume: iso.setVolumeID(text); return iso.VolumeID();
    case Field::system: iso.setSystemID(text); return iso.SystemID();
    case Field::publisher: iso.setPublisherID(text); return iso.PublisherID();
    case Field::application: iso.setAppID(text); return iso.AppID();
    }
    // Reached only if the value is none of the four enumerators, as every case of the switch
    // returns.
    return {};
}

TEST(IdentifierTest, FilteredAndCut) {
    // 40 characters, so the volume case shows the cut at 32: the 26 letters and the digits 0 to 5
    // stay.
    const std::string dAllowed40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-A";
    // 57 characters that must pass unchanged; the eleven that the publisher case appends to them
    // must all vanish.
    const std::string aAllowed = " !\"%&'()*+,-./:;<=>?0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    const Case cases[] = {
        {Field::volume, "My Disc 1", "MYDISC1"},
        {Field::volume, dAllowed40, dAllowed40.substr(0, 32)},
        {Field::volume, "a!b\"c?d*e/f", "ABCDEF"},
        {Field::volume, "caf\xC3\xA9-2.0_x", "CAF-2.0_X"},
        {Field::system, "linux x86", "LINUXX86"},
        {Field::publisher, "Rock 'n' Roll", "ROCK 'N' ROLL"},
        {Field::publisher, aAllowed + "#$@[]{}~`\\|", aAllowed},
        {Field::application, std::string(130, 'x'), std::string(128, 'X')},
        {Field::application, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(store(c.field, c.given), c.stored) << "given: " << c.given;
}

}  // namespace
}  // namespace velmora::iso
