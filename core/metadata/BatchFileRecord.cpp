#include "core/metadata/BatchFileRecord.h"

BatchFileRecord::BatchFileRecord() = default;
BatchFileRecord::~BatchFileRecord() = default;
BatchFileRecord::BatchFileRecord(BatchFileRecord&&) noexcept = default;
BatchFileRecord& BatchFileRecord::operator=(BatchFileRecord&&) noexcept = default;
