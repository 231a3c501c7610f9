# Boot code written into an MBR by the partition-table writer (x86 real mode).
# CPartMan.cpp holds its bytes; to make them again:
#   as --32 -o mbrboot.o MbrBoot.S && ld -m elf_i386 -Ttext 0 --oformat binary -o mbrboot.bin mbrboot.o
# and compare with kBootProgram (xxd -i mbrboot.bin).
    .code16
    .text
    .globl _start
_start:
    cli
    xorw %ax, %ax
    movw %ax, %ss
    movw $0x7C00, %sp
    movw %ax, %ds
    movw %ax, %es
    sti
    cld
    movw $0x7C00, %si
    movw $0x0600, %di
    movw $0x100, %cx
    rep movsw
    ljmp $0, $(moved - _start + 0x600)
moved:
    movb %dl, (drive - _start + 0x600)
    movw $(0x600 + 446), %si
    movw $4, %cx
find:
    cmpb $0x80, (%si)
    je found
    addw $16, %si
    loop find
    movw $(noactive - _start + 0x600), %si
    jmp fail
found:
    movl 8(%si), %eax
    movl %eax, (lba - _start + 0x600)
    movw $(packet - _start + 0x600), %si
    movb $0x42, %ah
    movb (drive - _start + 0x600), %dl
    int $0x13
    jc readerr
    cmpw $0xAA55, (0x7DFE)
    jne nosystem
    movb (drive - _start + 0x600), %dl
    ljmp $0, $0x7C00
readerr:
    movw $(readfail - _start + 0x600), %si
    jmp fail
nosystem:
    movw $(missing - _start + 0x600), %si
fail:
    call print
    movw $(anykey - _start + 0x600), %si
    call print
    xorb %ah, %ah
    int $0x16
    int $0x18
hang:
    hlt
    jmp hang
print:
    lodsb
    testb %al, %al
    jz done
    movb $0x0E, %ah
    movw $7, %bx
    int $0x10
    jmp print
done:
    ret
drive: .byte 0x80
packet:
    .byte 0x10, 0
    .word 1
    .word 0x7C00, 0
lba: .long 0, 0
noactive: .asciz "Active partition not found!\r\n"
readfail: .asciz "Error reading boot sector!\r\n"
missing: .asciz "Missing operation system!\r\n"
anykey: .asciz "Press any key ...\r\n"
