// SPDX-License-Identifier: LGPL-2.1-or-later
/*
 * Machine-dependent JNI types for a 64-bit Windows build of the driver.
 *
 * The JDK on the build machine carries only its Linux jni_md.h, whose export
 * attribute is an ELF visibility: under MinGW it would leave the native
 * methods out of the DLL's export table. jni.h includes this file by name;
 * the Windows build puts its directory ahead of the JDK's.
 */
#ifndef VAREK_WIN32_JNI_MD_H
#define VAREK_WIN32_JNI_MD_H

/* Native methods are exported from the DLL by their plain names; on x86-64
 * __stdcall is the one calling convention and adds no name decoration. */
#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

/* Java's int is 32 bits, its long 64 bits and its byte signed 8 bits. On
 * 64-bit Windows the C long is 32 bits wide (LLP64), as the JVM expects. */
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif /* VAREK_WIN32_JNI_MD_H */
