// The XDR routine of each vxi11.x type that a side sends or receives, and
// decoded objects that free what decoding allocated. For the protocol's own
// .cpp files only, as Rpc.h.
#pragma once

#include "vxi11/Rpc.h"

namespace vxi11 {

template <class T, bool_t (*Routine)(XDR*, T*)>
struct XdrOf {
    static constexpr xdrproc_t kProc = &rpc::Proc<T, Routine>;
    static void Free(T& object) { rpc::Free<T, Routine>(object); }
};
template <class T>
struct Xdr;
template <>
struct Xdr<Create_LinkParms> : XdrOf<Create_LinkParms, xdr_Create_LinkParms> {};
template <>
struct Xdr<Create_LinkResp> : XdrOf<Create_LinkResp, xdr_Create_LinkResp> {};
template <>
struct Xdr<Device_WriteParms> : XdrOf<Device_WriteParms, xdr_Device_WriteParms> {};
template <>
struct Xdr<Device_WriteResp> : XdrOf<Device_WriteResp, xdr_Device_WriteResp> {};
template <>
struct Xdr<Device_ReadParms> : XdrOf<Device_ReadParms, xdr_Device_ReadParms> {};
template <>
struct Xdr<Device_ReadResp> : XdrOf<Device_ReadResp, xdr_Device_ReadResp> {};
template <>
struct Xdr<Device_ReadStbResp> : XdrOf<Device_ReadStbResp, xdr_Device_ReadStbResp> {};
template <>
struct Xdr<Device_GenericParms> : XdrOf<Device_GenericParms, xdr_Device_GenericParms> {};
template <>
struct Xdr<Device_LockParms> : XdrOf<Device_LockParms, xdr_Device_LockParms> {};
template <>
struct Xdr<Device_Link> : XdrOf<Device_Link, xdr_Device_Link> {};
template <>
struct Xdr<Device_Error> : XdrOf<Device_Error, xdr_Device_Error> {};
template <>
struct Xdr<Device_EnableSrqParms> : XdrOf<Device_EnableSrqParms, xdr_Device_EnableSrqParms> {};
template <>
struct Xdr<Device_DocmdParms> : XdrOf<Device_DocmdParms, xdr_Device_DocmdParms> {};
template <>
struct Xdr<Device_DocmdResp> : XdrOf<Device_DocmdResp, xdr_Device_DocmdResp> {};
template <>
struct Xdr<Device_RemoteFunc> : XdrOf<Device_RemoteFunc, xdr_Device_RemoteFunc> {};
template <>
struct Xdr<pmap> : XdrOf<pmap, xdr_pmap> {};
template <>
struct Xdr<u_long> : XdrOf<u_long, xdr_u_long> {};
template <>
struct Xdr<bool_t> : XdrOf<bool_t, xdr_bool> {};

// An object as decoded, freed at the end of the scope.
template <class T>
struct Decoded {
    T value{};
    Decoded() = default;
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { Xdr<T>::Free(value); }
};

} // namespace vxi11
