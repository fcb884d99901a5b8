// The decoder against Zydis over every instruction of real Windows code:
// the code sections of Wine's PE DLLs. Both must agree on each instruction's
// length and on what a copy must relocate.
#include "hook_api/x86_decoder.h"

#include <gtest/gtest.h>

#include <Zydis/Zydis.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Section {
    std::string file;
    std::vector<uint8_t> bytes;
};

// The executable sections of a PE file.
std::vector<Section> CodeSections(const std::string& path) {
    std::vector<uint8_t> file;
    if (FILE* in = fopen(path.c_str(), "rb")) {
        fseek(in, 0, SEEK_END);
        file.resize(static_cast<size_t>(ftell(in)));
        fseek(in, 0, SEEK_SET);
        if (fread(file.data(), 1, file.size(), in) != file.size()) file.clear();
        fclose(in);
    }
    std::vector<Section> sections;
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return sections;
    uint32_t pe = 0;
    memcpy(&pe, &file[0x3C], 4);
    if (pe + 24 > file.size() || memcmp(&file[pe], "PE\0\0", 4) != 0) return sections;
    uint16_t machine = 0, count = 0, optional_size = 0;
    memcpy(&machine, &file[pe + 4], 2);
    memcpy(&count, &file[pe + 6], 2);
    memcpy(&optional_size, &file[pe + 20], 2);
    if (machine != 0x8664) return sections;
    size_t table = pe + 24 + optional_size;
    for (uint16_t i = 0; i < count && table + 40 <= file.size(); ++i, table += 40) {
        uint32_t raw_size = 0, raw_offset = 0, characteristics = 0, virtual_size = 0;
        memcpy(&virtual_size, &file[table + 8], 4);
        memcpy(&raw_size, &file[table + 16], 4);
        memcpy(&raw_offset, &file[table + 20], 4);
        memcpy(&characteristics, &file[table + 36], 4);
        if (!(characteristics & 0x20000000)) continue; // IMAGE_SCN_MEM_EXECUTE
        const uint32_t size = std::min(raw_size, virtual_size ? virtual_size : raw_size);
        if (raw_offset + static_cast<size_t>(size) > file.size()) continue;
        sections.push_back({path, std::vector<uint8_t>(file.begin() + raw_offset,
                                                       file.begin() + raw_offset + size)});
    }
    return sections;
}

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char part[4];
    for (size_t i = 0; i < count; ++i) {
        snprintf(part, sizeof part, "%02X ", bytes[i]);
        text += part;
    }
    return text;
}

} // namespace

TEST(X86Decoder, AgreesWithZydisOnWineDlls) {
    const std::filesystem::path dir = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no Wine PE DLLs on this machine";

    ZydisDecoder zydis;
    ASSERT_TRUE(ZYAN_SUCCESS(ZydisDecoderInit(&zydis, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64)));

    size_t instructions = 0, bytes = 0, disagreements = 0;
    std::string first_reports;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".dll") continue;
        for (const Section& section : CodeSections(entry.path().string())) {
            const uint8_t* code = section.bytes.data();
            size_t at = 0;
            while (at < section.bytes.size()) {
                ZydisDecodedInstruction reference;
                const size_t left = section.bytes.size() - at;
                const bool zydis_ok = ZYAN_SUCCESS(
                    ZydisDecoderDecodeInstruction(&zydis, nullptr, code + at, left, &reference));
                DecodedInstruction ours;
                const bool ours_ok = DecodeInstruction(code + at, left, &ours);
                if (!zydis_ok) {
                    // Data or padding between functions: step one byte on.
                    ++at;
                    continue;
                }
                ++instructions;
                bytes += reference.length;
                std::string problem;
                if (!ours_ok) {
                    problem = "rejected";
                } else if (ours.length != reference.length) {
                    problem = "length " + std::to_string(ours.length) + " != " +
                              std::to_string(reference.length);
                } else {
                    // ModRM mod 0 with rm 5 is relative to the next instruction.
                    const bool rip_relative = (reference.attributes & ZYDIS_ATTRIB_HAS_MODRM) &&
                                              reference.raw.modrm.mod == 0 && reference.raw.modrm.rm == 5;
                    const int zydis_disp = rip_relative ? reference.raw.disp.offset : -1;
                    if (ours.rip_disp_offset != zydis_disp) {
                        problem = "rip displacement at " + std::to_string(ours.rip_disp_offset) +
                                  " != " + std::to_string(zydis_disp);
                    }
                    const bool zydis_branch = (reference.attributes & ZYDIS_ATTRIB_IS_RELATIVE) &&
                                              reference.raw.imm[0].is_relative;
                    const bool our_branch = ours.branch != BranchKind::kNone;
                    if (zydis_branch != our_branch) {
                        problem = std::string("relative branch ") + (our_branch ? "yes" : "no") +
                                  " != " + (zydis_branch ? "yes" : "no");
                    } else if (our_branch && (ours.branch_size * 8 != reference.raw.imm[0].size ||
                                              ours.branch_offset != reference.raw.imm[0].offset)) {
                        problem = "branch displacement differs";
                    }
                }
                if (!problem.empty()) {
                    ++disagreements;
                    if (disagreements <= 20) {
                        first_reports += section.file + " +" + std::to_string(at) + ": " + problem +
                                         " [" + Hex(code + at, std::min<size_t>(15, left)) + "]\n";
                    }
                }
                at += reference.length;
            }
        }
    }
    RecordProperty("instructions", static_cast<int>(instructions));
    printf("decoded %zu instructions (%zu bytes) from Wine's DLLs\n", instructions, bytes);
    EXPECT_GT(instructions, 1000000u);
    EXPECT_EQ(disagreements, 0u) << first_reports;
}
