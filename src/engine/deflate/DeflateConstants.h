#pragma once

#include <array>
#include <cstddef>

// Deflate's format constants (RFC 1951), named once for the block writer and the stream
// reader.
namespace Engine::Deflate {

// Literal/length symbols: 256 literals, the end of a block, then 29 length symbols. A
// stream may send codes for at most 286 of them; the fixed code covers 288.
constexpr int kEndOfBlock = 256;
constexpr int kFirstLengthSymbol = 257;
constexpr int kLengthSymbols = 29;
constexpr int kLitLenSymbols = kFirstLengthSymbol + kLengthSymbols; // 286
constexpr int kFixedLitLenSymbols = 288;
// Distance symbols: 30 that a stream may use; the fixed code covers 32.
constexpr int kDistSymbols = 30;
constexpr int kFixedDistSymbols = 32;
// The fewest codes a dynamic block's header can send.
constexpr int kLeastLitLenSent = kFirstLengthSymbol;
constexpr int kLeastDistSent = 1;
constexpr int kLeastCodeLengthsSent = 4;

// The code of code lengths: 19 symbols, 16 to 18 for runs, sent in this order.
constexpr int kCodeLengthSymbols = 19;
constexpr int kRepeatPrevious = 16;
constexpr int kRepeatZeroShort = 17;
constexpr int kRepeatZeroLong = 18;
constexpr std::array<int, kCodeLengthSymbols> kCodeLengthOrder {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

} // namespace Engine::Deflate
