#pragma once

#include <cstdint>
#include <functional>

// Points where the library's tests look in on the disk work of a sliced transfer (see
// FardelTesting). Each runs on the transfer's writer queue, in the order of that work; none is
// set in a program that merely downloads.
namespace fardel::Seams {

// Before each write of the slice cache record: a test may hold the writes back.
void beforeRecordWrite();
// A flush of the data file has brought ranges of `bytes` in all to disk.
void flushed(std::uint64_t bytes);
// The record has been written, counting `writtenLength` bytes.
void recordWritten(std::int64_t writtenLength);

void setBeforeRecordWrite(std::function<void()> hook);
void setFlushObserver(std::function<void(std::uint64_t)> observer);
void setRecordObserver(std::function<void(std::int64_t)> observer);

} // namespace fardel::Seams
