# Report large files
param(
    [string]$Path = ".",
    [int]$MinSizeMB = 10
)

function Get-LargeFile {
    param([string]$Root, [int]$Limit)
    Get-ChildItem -Path $Root -Recurse -File |
        Where-Object { $_.Length -gt ($Limit * 1MB) } |
        Sort-Object Length -Descending
}

$files = Get-LargeFile -Root $Path -Limit $MinSizeMB
foreach ($f in $files) {
    Write-Host "$($f.FullName): $([math]::Round($f.Length / 1MB, 1)) MB"
}
if ($files.Count -eq 0) { Write-Warning 'nothing found' }
