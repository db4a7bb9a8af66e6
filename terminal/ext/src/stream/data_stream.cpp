#include "ext/data_stream.h"

#include "ext/scoped_lock.h"

namespace ext {

CZvDataStreamBase::CZvDataStreamBase(CZvMQConnection* connection) : m_connection(connection) {}

CZvDataStreamBase::~CZvDataStreamBase() {
    scoped_lock wait_for_holders(&m_lock);
}

basic_string<char> CZvDataStreamBase::GetName() {
    return m_name;
}

void CZvDataStreamBase::SetState(int32_t state) {
    scoped_lock lock(&m_lock);
    m_state.store(state, std::memory_order_release);
}

void CZvDataStreamBase::RequestClose() {
    scoped_lock lock(&m_lock);
    const int32_t state = GetState();
    if (state != kRemoveRequested && state != kRemoved) SetState(kRemoveRequested);
}

void CZvDataStreamBase::RequestReopen() {
    scoped_lock lock(&m_lock);
    const int32_t state = GetState();
    if (state < kCloseRequested || state > kRemoved) SetState(kCloseRequested);
}

void CZvDataStreamBase::RemoveListenersBoundTo(const void* owner) {
    scoped_lock lock(&m_lock);
    m_life_num_listeners.remove(owner);
    m_clear_deleted_listeners.remove(owner);
    m_data_begin_listeners.remove(owner);
    m_data_end_listeners.remove(owner);
}

}  // namespace ext
