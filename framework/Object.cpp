/*
 * Answers run-time type questions by following static class records from derived to base.
 */
#include "framework/Object.h"

const CRuntimeClass CObject::classCObject = {"CObject", nullptr};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    for (const CRuntimeClass* p = this; p != nullptr; p = p->m_pBaseClass) {
        // Records match by address, not name; a class counts as derived from itself.
        if (p == pBaseClass) {
            return true;
        }
    }
    return false;
}

const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

bool CObject::IsKindOf(const CRuntimeClass* pClass) const {
    // The virtual call starts the walk at the object's own class.
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}
