#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

TransferBase::TransferBase(uint32_t flags) : m_Flags(flags), m_UserData(nullptr) {}

namespace
{
// Every program that transfers constructs a kind, which links this unit: its initialiser hands the
// object library the routines of its classes before anything runs.
const bool s_ObjectModelRoutinesInstalled = (InstallObjectModelTransferRoutines(), true);
} // namespace
