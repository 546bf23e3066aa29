#!/usr/bin/perl
# Resolves the PC-relative branch relocations that the H8/300H assembler leaves in an object file.
#
# The assembler keeps every bra/bcc/bsr displacement as a relocation (so that a linker could relax
# it), and the cross linker of this toolchain cannot read its own COFF objects on 64-bit hosts. The
# example programs therefore keep all code in one section, use no absolute address of their own code
# that the assembler cannot compute, and this script fills in the branch displacements in place.
# Any other kind of relocation is an error, so nothing is left silently unresolved.
#
# Usage: resolve_relocs.pl OBJDUMP NM OBJECT
use strict;
use warnings;

my ($objdump, $nm, $object) = @ARGV;
die "usage: resolve_relocs.pl OBJDUMP NM OBJECT\n" unless defined $object;

sub run {
    my @cmd = @_;
    open(my $fh, '-|', @cmd) or die "cannot run $cmd[0]: $!\n";
    my @lines = <$fh>;
    close($fh) or die "$cmd[0] failed\n";
    return @lines;
}

# Section name -> [file offset, size, vma].
my %section;
for (run($objdump, '-h', $object)) {
    if (/^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)/) {
        $section{$1} = [hex($4), hex($2), hex($3)];
    }
}

# Symbol -> address (the section's VMA is included, as for the relocation offsets).
my %symbol;
for (run($nm, $object)) {
    $symbol{$2} = hex($1) if /^([0-9a-f]+)\s+\S\s+(\S+)$/;
}

open(my $fh, '+<:raw', $object) or die "cannot open $object: $!\n";
my $current;
for (run($objdump, '-r', $object)) {
    if (/^RELOCATION RECORDS FOR \[(.+)\]:/) { $current = $1; next; }
    next unless defined $current && /^([0-9a-f]+)\s+(\S+)\s+(\S+)/;
    my ($offset, $type, $value) = (hex($1), $2, $3);
    my ($name, $addend) = $value =~ /^([^+]+)(?:\+0x([0-9a-f]+))?$/
        or die "$object: cannot read relocation value '$value'\n";
    $addend = defined $addend ? hex($addend) & 0xffffffff : 0;
    $addend -= 4294967296 if $addend >= 0x80000000;
    die "$object: unknown symbol '$name'\n" unless exists $symbol{$name};
    my ($file_offset, $size, $vma) = @{$section{$current}};
    my $place = $vma + $offset;
    my $disp = $symbol{$name} + $addend - $place;
    if ($type eq 'DISP8') {
        die sprintf("%s: branch at 0x%x out of reach\n", $object, $place) if $disp < -128 || $disp > 127;
        seek($fh, $file_offset + $offset, 0) or die;
        print $fh pack('c', $disp);
    } elsif ($type eq 'DISP16') {
        die sprintf("%s: branch at 0x%x out of reach\n", $object, $place) if $disp < -32768 || $disp > 32767;
        seek($fh, $file_offset + $offset, 0) or die;
        print $fh pack('s>', $disp);
    } else {
        die sprintf("%s: relocation %s at 0x%x cannot be resolved without a linker\n", $object, $type, $place);
    }
}
close($fh) or die "cannot write $object: $!\n";
