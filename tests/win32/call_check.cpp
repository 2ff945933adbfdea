#include "call_check.h"

// The thunk keeps its own caller's registers, takes the control words and the
// tag word, loads the poison values into the callee-saved registers, pushes the
// argument and calls. Afterwards it stores what it finds before touching
// anything, pops the result off the x87 stack (freeing anything a faulty callee left
// there) and returns on the stack pointer
// it saved, so a callee that breaks the convention is reported, not obeyed.
// FNSTENV masks every x87 exception as a side effect, so the control word is
// reloaded right after each one.
asm(R"(
    .data
    .balign 4
call_check_record: .long 0
call_check_esp:    .long 0
    .text
    .globl _call_checked
_call_checked:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movl 24(%esp), %ecx
    movl 28(%esp), %edx
    movl %edx, call_check_record
    fnstcw 32(%edx)
    stmxcsr 36(%edx)
    fnstenv 52(%edx)
    fldcw 32(%edx)
    movw 60(%edx), %bx
    movw %bx, 44(%edx)
    movl %esp, 8(%edx)
    movl %esp, call_check_esp
    movl $0x0B0B0B0B, %ebx
    movl $0x05151515, %esi
    movl $0x0D1D1D1D, %edi
    movl $0x0E8E8E8E, %ebp
    pushl %ecx
    call *%eax
    movl call_check_record, %edx
    movl %esp, 12(%edx)
    movl %ebx, 16(%edx)
    movl %esi, 20(%edx)
    movl %edi, 24(%edx)
    movl %ebp, 28(%edx)
    fnstcw 34(%edx)
    stmxcsr 40(%edx)
    fnstsw 48(%edx)
    fnstenv 52(%edx)
    fldcw 34(%edx)
    movw 60(%edx), %ax
    movw %ax, 46(%edx)
    fstpl 0(%edx)
    ffree %st(0)
    ffree %st(1)
    ffree %st(2)
    ffree %st(3)
    ffree %st(4)
    ffree %st(5)
    ffree %st(6)
    ffree %st(7)
    movl call_check_esp, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
