# Fails unless libZvSysExt64.so exports every shared-memory call function:
# the client and server families and the wait on a handle.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
set(names
  ZvLRPCStartup ZvLRPCCleanup ZvLRPCOpenArea ZvLRPCOpenAreaEx ZvLRPCCloseArea
  ZvLRPCGetBaseAddress ZvLRPCAllocBuffer ZvLRPCFreeBuffer ZvLRPCGetFreeMemoryInfo
  ZvLRPCCreateCall ZvLRPCCloseCall ZvLRPCGetCallParametersPointer ZvLRPCAsyncCall
  ZvLRPCSyncCall ZvLRPCCreateCallPool ZvLRPCCloseCallPool ZvLRPCGetCallFromPool
  ZvLRPCGetCallFromPoolEx ZvLRPCReturnCallToPool
  ZvLRPCServerStartup ZvLRPCServerCleanup ZvLRPCServerCreateArea ZvLRPCServerCreateAreaEx
  ZvLRPCServerCloseArea ZvLRPCServerGetBaseAddress ZvLRPCServerAllocBuffer
  ZvLRPCServerFreeBuffer ZvLRPCServerGetFreeMemoryInfo ZvLRPCServerRegisterHandlerByIndex
  ZvLRPCServerGetWaitHandle ZvLRPCServerProcessIncomingCall
  ZvLRPCWaitHandle)
foreach(name IN LISTS names)
  if(NOT out MATCHES " T ${name}\n")
    message(FATAL_ERROR "not exported: ${name}")
  endif()
endforeach()
list(LENGTH names count)
message(STATUS "${count} shared-memory call exports")
