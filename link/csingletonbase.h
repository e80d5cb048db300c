// SPDX-License-Identifier: MIT
#pragma once

// Base of a process-wide singleton: one instance in a static pointer, created on first
// use. Creation takes no lock; every caller runs on the GUI thread.
template <typename T>
class CSingletonBase
{
public:
    static T* GetInstance()
    {
        if (!s_instance)
            s_instance = new T();
        return s_instance;
    }

    virtual ~CSingletonBase() = default;
    virtual void DeleteInstance()
    {
        if (s_instance && static_cast<CSingletonBase*>(s_instance) == this) {
            T* instance = s_instance;
            s_instance = nullptr;
            delete instance;
        }
    }

protected:
    CSingletonBase() = default;

private:
    static inline T* s_instance = nullptr;
};
