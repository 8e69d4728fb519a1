#pragma once
// The inner loops of the peer link's standard Base64 (RFC 4648 alphabet): whole groups of three
// bytes to four characters and back. Payloads reach tens of megabytes, so each loop comes in
// a vector kernel where the processor has one, picked once at run time (a build may run on
// machines without it); the scalar kernel is the reference it must match exactly, strays
// included. (A 64-character AVX-512 kernel was measured too: on the machines we run on the
// loops are bound by memory, and it was no faster than AVX2, its masked stores slower.) Padding,
// JSON and splitting across threads are the caller's. Pure functions: callable from any thread.

#include <cstddef>

namespace vv::base64 {

enum class Kernel {
    Scalar, // tables, no vector unit
    Avx2,   // 32 characters per step
};

// Whether this processor, and its system, run the kernel.
bool runs(Kernel kernel);
// The fastest kernel this processor runs.
Kernel widest();

// Writes the 4 * groups characters of 3 * groups bytes.
void encodeGroups(const unsigned char *bytes, std::size_t groups, char *out,
                  Kernel kernel = widest());
// The last one or two bytes of a payload (n), as four characters with padding.
void encodeTail(const unsigned char *bytes, std::size_t n, char *out);

// Decodes groups of four alphabet characters up to the first group that holds any other byte;
// gives how many groups it decoded. May write past the decoded groups' bytes (up to the end of
// 3 * groups), never further.
std::size_t decodeGroups(const unsigned char *text, std::size_t groups, unsigned char *out,
                         Kernel kernel = widest());
// A last group of four characters whose last `pad` (1 or 2) are "=": writes its 3 - pad bytes
// and gives how many, or 0 where any other character is outside the alphabet.
std::size_t decodePaddedGroup(const unsigned char *text, std::size_t pad, unsigned char *out);

} // namespace vv::base64
