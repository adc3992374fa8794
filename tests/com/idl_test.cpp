// velmora.dll's type library describes the dispatch table: every member of
// _cVelmora and every event of __cVelmora in com/velmora.idl has the table's
// dispatch id, name, kind, arguments (names, types, by reference) and result,
// and the IDL declares nothing the table lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/dispatch.h"

namespace control = velmora::control;
using control::VarType;

namespace {

struct Declared {
    std::string name;
    bool propput = false;
    std::string result;
    std::vector<std::string> args;  // "[in] BSTR sDrvID", "[in, out] VARIANT* cCds"
};

std::string idlText() {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/com/velmora.idl");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The methods of dispinterface `name`, by dispatch id.
std::map<int32_t, Declared> dispinterface(const std::string& idl, const std::string& name) {
    std::map<int32_t, Declared> members;
    const size_t start = idl.find("dispinterface " + name + " {");
    if (start == std::string::npos) return members;
    const std::string body = idl.substr(start, idl.find("};", start) - start);
    const std::regex method(R"(\[id\((0x[0-9A-Fa-f]+|[0-9]+)\)(, propput)?\]\s+(\S+)\s+(\w+)\(([^)]*)\);)");
    const std::regex arg(R"(\[(in|in, out)\]\s+(\S+)\s+(\w+))");
    for (std::sregex_iterator m(body.begin(), body.end(), method), end; m != end; ++m) {
        Declared d{(*m)[4], (*m)[2].matched, (*m)[3], {}};
        const std::string args = (*m)[5];
        for (std::sregex_iterator a(args.begin(), args.end(), arg); a != end; ++a)
            d.args.push_back("[" + std::string((*a)[1]) + "] " + std::string((*a)[2]) + " " + std::string((*a)[3]));
        members[int32_t(std::stoul((*m)[1], nullptr, 0))] = d;
    }
    return members;
}

// The automation type of a table type: arrays of String as arrays of VARIANT (what a
// script indexes), a collection as a VARIANT by reference.
std::string idlType(VarType type) {
    switch (type) {
    case VarType::Empty: return "void";
    case VarType::Boolean: return "VARIANT_BOOL";
    case VarType::Integer: return "short";
    case VarType::Long: return "long";
    case VarType::String: return "BSTR";
    case VarType::StringArray: return "SAFEARRAY(VARIANT)";
    case VarType::Variant: return "VARIANT";
    case VarType::Collection: return "VARIANT*";
    }
    return "?";
}

}  // namespace

TEST(TypeLibraryIdl, DeclaresTheDispatchTable) {
    const std::string idl = idlText();
    ASSERT_FALSE(idl.empty()) << "com/velmora.idl cannot be read";
    std::map<int32_t, Declared> declared[] = {dispinterface(idl, "_cVelmora"), dispinterface(idl, "__cVelmora")};
    size_t inTable[2] = {};
    for (const control::DispatchEntry& e : control::dispatchTable()) {
        const int side = e.iface == control::Interface::Control ? 0 : 1;
        ++inTable[side];
        SCOPED_TRACE(e.member);
        const auto found = declared[side].find(e.dispid);
        ASSERT_NE(declared[side].end(), found) << "no member with its dispatch id";
        const Declared& d = found->second;
        EXPECT_EQ(e.member, d.name);
        EXPECT_EQ(e.kind == control::MemberKind::PropertyPut, d.propput);
        EXPECT_EQ(idlType(e.result), d.result);
        std::vector<std::string> args;
        for (int32_t i = 0; i < e.argCount; ++i) {
            const control::ArgInfo& a = e.args[size_t(i)];
            args.push_back(std::string(a.byRef ? "[in, out] " : "[in] ") + idlType(a.type) + " " + a.name);
        }
        EXPECT_EQ(args, d.args);
    }
    EXPECT_EQ(inTable[0], declared[0].size()) << "_cVelmora declares members the table lacks";
    EXPECT_EQ(inTable[1], declared[1].size()) << "__cVelmora declares events the table lacks";
}

TEST(TypeLibraryIdl, TheClassSourcesTheEventsByDefault) {
    const std::regex coclass(R"(coclass cVelmora \{\s*\[default\] dispinterface _cVelmora;\s*)"
                             R"(\[default, source\] dispinterface __cVelmora;\s*\};)");
    EXPECT_TRUE(std::regex_search(idlText(), coclass));
}
